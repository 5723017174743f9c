// The software device's calls with arbitrary arguments, in arbitrary order,
// on a headless window: transforms, render states, viewports, vertex
// formats, vertex buffers and their locks, streams, draws, clears, scenes,
// presents and resets. Every call either works or returns an error; what
// was set reads back; a presented frame has the back buffer's size, also
// after a reset that failed; nothing is left alive at the end. Each input
// runs twice, on an eager device and on a deferred one (which draws and
// sends only what changed): every present must give the same result and the
// same bytes on both.
#include "fuzz_bytes.h"
#include "fuzz_ops.h"
#include "harnesses.h"

#include <d3d9.h>
#include <d3d9_device_mode.h>
#include <d3d9_faults.h>
#include <d3d9_present_params.h>
#include <headless.h>
#include <win32_testing.h>
#include <win32_backend.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <vector>

namespace qvfuzz {
namespace {

// Bounds a run however long the input is; bytes left after the last step are ignored.
constexpr int kMaxSteps = 200;
constexpr std::size_t kMaxBuffers = 4;
// Equals 16384 x 64, so a back buffer of the largest width can still be drawn to as long as it has
// no more than 64 rows.
constexpr std::uint64_t kMaxDrawPixels = 1024 * 1024;

// Mostly small; the device's limit and beyond now and then (a clear of a
// 16384-wide buffer costs more than a hundred small runs).
UINT BackBufferSide(Bytes& in) {
    // Picks 0 to 7 land here in pairs. A read past the end gives 0 and so asks for 16384, not for
    // a small side.
    static const UINT kLarge[] = {16384, 16385, 0x80000000u, 0xFFFFFFFFu};
    static const UINT kSmall[] = {0, 1, 2, 17, 64, 200, 255};
    const std::uint8_t pick = in.U8();
    if (pick < 8) return kLarge[pick / 2];
    if (pick < 36) return kSmall[pick % 7];
    // Gives 1 to 96: a pick of 36 makes 37, 96 makes 1 and 255 makes 64.
    return 1 + pick % 96;
}

// Takes each field in a statement of its own, so the order of the bytes is fixed. Many
// combinations are meant to be refused; the callers must cope with a failed create or reset. The
// height rule leaves 1 to 64 rows: 16384 becomes 1 and 0xFFFFFFFF becomes 64.
D3DPRESENT_PARAMETERS Params(Bytes& in, HWND hwnd) {
    static const D3DFORMAT kFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_UNKNOWN,
                                         D3DFMT_D16,      D3DFMT_X1R5G5B5};
    static const UINT kIntervals[] = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_IMMEDIATE,
                                      D3DPRESENT_INTERVAL_DEFAULT,   D3DPRESENT_INTERVAL_ONE,
                                      D3DPRESENT_INTERVAL_TWO,       0x12345u};
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = BackBufferSide(in);
    p.BackBufferHeight = BackBufferSide(in);
    // One side at the limit at a time: 16384 x 16384 fits the budget without
    // a depth buffer, and a gigabyte per run would stall the search.
    if (p.BackBufferWidth >= 16384 && p.BackBufferHeight >= 16384) p.BackBufferHeight = 1 + p.BackBufferHeight % 64;
    const std::uint8_t format = in.U8();
    // 240 is a multiple of 6, so each listed format is equally likely; the 16 picks above that
    // take any 32-bit number as a format.
    p.BackBufferFormat = format < 240 ? kFormats[format % 6] : static_cast<D3DFORMAT>(in.U32());
    p.BackBufferCount = in.Below(5);
    p.MultiSampleType = in.Below(8) == 0 ? D3DMULTISAMPLE_NONMASKABLE : D3DMULTISAMPLE_NONE;
    // Direct3D's swap effects start at 1, so 0 is an invalid one.
    p.SwapEffect = static_cast<D3DSWAPEFFECT>(in.Below(5));
    p.hDeviceWindow = in.Below(4) == 0 ? nullptr : hwnd;
    p.Windowed = in.Below(4) != 0;
    p.EnableAutoDepthStencil = in.Bool();
    p.AutoDepthStencilFormat = in.Below(6) == 0 ? D3DFMT_D24S8 : D3DFMT_D16;
    // Immediate mostly: a paced present would sleep for the display's refresh.
    p.PresentationInterval = kIntervals[in.Below(6)];
    p.FullScreen_RefreshRateInHz = in.Below(8) == 0 ? 60 : 0;
    return p;
}

// The client area's size, so nothing the steps did to the size matters.
D3DPRESENT_PARAMETERS SaneParams(HWND hwnd) {
    return d3d9testing::WindowedParams(0, 0, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE, hwnd);
}

// Gives 0 to edgeOfRange inclusive, since the far edge is the value most likely to be handled
// wrongly: with an edge of 40, a pick of 40 stays 40 and 41 becomes 0. The picks from 200 up try
// values whose sums wrap in 32 bits. The ordinary branch can't exceed 199, however large the edge.
UINT Small(Bytes& in, UINT edgeOfRange) {
    const std::uint8_t pick = in.U8();
    if (pick < 200) return pick % (edgeOfRange + 1);
    if (pick < 215) return 0xFFFFFFFFu;
    if (pick < 230) return 0x80000000u;
    return in.U32();
}

DWORD Fvf(Bytes& in) {
    static const DWORD kFvfs[] = {D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DFVF_XYZ, D3DFVF_XYZ | D3DFVF_NORMAL,
                                  D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR,
                                  D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DFVF_XYZ | D3DFVF_TEX1, 0};
    const std::uint8_t pick = in.U8();
    if (pick < 240) return kFvfs[pick % 7];
    return in.U32();
}

// Mode 0 is the identity, mode 1 the identity with about a quarter of its elements replaced, mode
// 2 sixteen read values. The near-identity ones matter because fully arbitrary matrices seldom
// leave anything on the screen.
D3DMATRIX Matrix(Bytes& in) {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    const unsigned mode = in.Below(3);
    for (int i = 0; i < 16; ++i) {
        // In mode 2 the test stops before Below, so no byte is spent on choosing; mode 1 spends
        // one for each element, replaced or not.
        if (mode == 2 || (mode == 1 && in.Below(4) == 0)) m.m[i / 4][i % 4] = in.Float();
    }
    return m;
}

// Rows of a surface are padded to an alignment; nothing the device draws
// or clears may land in the padding, which starts out zero. The headless
// backend keeps the presented surface itself, so its padding is visible.
QV_FUZZ_NO_COVERAGE bool PaddingUntouched(const win32::FrameImage& frame) {
    const std::size_t bpp = frame.format == win32::PixelFormat::R5G6B5 ? 2 : 4;
    // Bytes of a row that hold pixels; those from here up to pitchBytes are padding. A 5-pixel
    // R5G6B5 row uses 10 bytes, so checking starts at byte 10.
    const std::size_t used = static_cast<std::size_t>(frame.width) * bpp;
    const auto* base = static_cast<const unsigned char*>(frame.pixels);
    for (int y = 0; y < frame.height; ++y) {
        const unsigned char* row = base + frame.pitchBytes * static_cast<std::size_t>(y);
        for (std::size_t i = used; i < frame.pitchBytes; ++i) {
            if (row[i] != 0) return false;
        }
    }
    return true;
}

// What one present gave: its result and, when it worked, the frame's pixels
// row after row.
struct Presented {
    HRESULT result = S_OK;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

// Copies the frame instead of keeping its pointer, because the comparison happens only after both
// runs have ended and their surfaces are gone. A failed present keeps size 0 and no bytes, so two
// equal failures compare equal.
QV_FUZZ_NO_COVERAGE Presented Capture(HRESULT result) {
    Presented p;
    p.result = result;
    if (FAILED(result)) return p;
    const win32::FrameImage frame = headless::LastFrame();
    p.width = frame.width;
    p.height = frame.height;
    const std::size_t row = static_cast<std::size_t>(frame.width) * (frame.format == win32::PixelFormat::R5G6B5 ? 2 : 4);
    const auto* base = static_cast<const std::uint8_t*>(frame.pixels);
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* at = base + frame.pitchBytes * static_cast<std::size_t>(y);
        // Leaves the padding out, so the copies compare pixel for pixel whatever the pitch is.
        p.bytes.insert(p.bytes.end(), at, at + row);
    }
    return p;
}

// One pass of an input over one device. Go builds the window and device, feeds steps until
// something breaks or the input ends, then tears everything down. Each step returns an empty
// string when all is well and a description of the broken rule otherwise. A call that merely
// returns an error breaks no rule.
class Run {
public:
    // One entry for each present that reached the device, failed ones included, so entry i of the
    // two runs stems from the same step. It outlives Go for RunDevice to compare.
    std::vector<Presented> presented;

    // The order of reads here is the input's layout: window size, present parameters, behavior,
    // device type, then the steps. Changing it changes what existing inputs mean.
    std::string Go(Bytes& in) {
        headless::Install();
        d3d9fault::Clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "DeviceFuzz";
        RegisterClassA(&wc);
        const int width = static_cast<int>(in.U8() % 120);
        const int height = static_cast<int>(in.U8() % 120);
        hwnd_ = CreateWindowExA(0, "DeviceFuzz", "", 0, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(hwnd_, SW_SHOW);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (d3d_ == nullptr) return "no Direct3D";

        D3DPRESENT_PARAMETERS params = Params(in, hwnd_);
        const DWORD behavior = in.Below(6) == 0 ? in.U32() : D3DCREATE_HARDWARE_VERTEXPROCESSING;
        const D3DDEVTYPE type = in.Below(6) == 0 ? static_cast<D3DDEVTYPE>(in.U8()) : D3DDEVTYPE_HAL;
        // Refusing odd parameters is allowed, but the steps need a device, so the run goes on with
        // a plain one. Only the failure of that one is reported.
        if (FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, type, hwnd_, behavior, &params, &device_))) {
            device_ = nullptr;
            params = SaneParams(hwnd_);
            if (FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd_,
                                          D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device_))) {
                return "a plain device could not be made";
            }
        }
        // Read back after creation: a side asked for as 0 is replaced by the client area's, and
        // the later checks need the real size.
        width_ = params.BackBufferWidth;
        height_ = params.BackBufferHeight;

        std::string problem;
        // Every step reads at least its op byte, so the input shrinks each time. A step that runs
        // out in the middle gets zeros for the rest.
        for (int step = 0; step < kMaxSteps && !in.Empty() && problem.empty(); ++step) problem = Step(in);
        // Skipped after a problem, so the first broken rule is the one reported.
        if (problem.empty()) problem = Finish();
        win32::ResetForTesting();
        return problem;
    }

private:
    // Gives up the run's own references in order: buffers, device, then the Direct3D object. The
    // device may still have one of the buffers bound as a stream, so the live counts are read only
    // at the end, when its release should have dropped that reference too.
    std::string Finish() {
        for (IDirect3DVertexBuffer9* vb : buffers_) vb->Release();
        buffers_.clear();
        // Release returns the references that remain; anything but 0 means some call took one and
        // never gave it back.
        if (device_->Release() != 0) return "the device outlived its last reference";
        d3d_->Release();
        const d3d9fault::LiveCounts live = d3d9fault::Live();
        if (live.devices != 0 || live.direct3d != 0 || live.vertexBuffers != 0) return "objects left alive";
        return {};
    }

    IDirect3DVertexBuffer9* AnyBuffer(Bytes& in) {
        // Null is a useful argument too: it unbinds the stream. With no buffers the test ends
        // early and no byte is read.
        if (buffers_.empty() || in.Below(8) == 0) return nullptr;
        return buffers_[in.Below(static_cast<unsigned>(buffers_.size()))];
    }

    // One step: the op its first byte names, run by that op's function.
    std::string Step(Bytes& in) {
        const DeviceOp op = NextDeviceOp(in);
        // A device at the limit (16384 x 16384 fits the budget without a
        // depth buffer) is made and reset like any other; drawing into a
        // gigabyte would only slow the search down.
        const bool huge = std::uint64_t{width_} * height_ > kMaxDrawPixels;
        // A skipped step consumes only its op byte, so the bytes that would have been its
        // arguments are read as the next ops.
        if (huge && (op == DeviceOp::DrawPrimitive || op == DeviceOp::Clear || op == DeviceOp::Present)) return {};
        // The index can't leave the table: NextDeviceOp reduces it below Count, and the table has
        // exactly that many entries.
        return (this->*kSteps[static_cast<unsigned>(op)])(in);
    }

    std::string SetTransformStep(Bytes& in) {
        // The plain numbers sit just outside the valid ranges: view and projection are 2 and 3, so
        // 1 and 4 flank them; the texture stages end at 23, the world matrices at 511.
        static const DWORD kStates[] = {D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_WORLD, D3DTS_TEXTURE0 + 7,
                                        D3DTS_WORLDMATRIX(255), 0, 1, 4, 24, 512, 0xFFFFFFFFu};
        const auto state = static_cast<D3DTRANSFORMSTATETYPE>(kStates[in.Below(11)]);
        const D3DMATRIX m = Matrix(in);
        const bool null = in.Below(16) == 0;
        if (SUCCEEDED(device_->SetTransform(state, null ? nullptr : &m))) {
            if (null) return "a null matrix was taken";
            D3DMATRIX back{};
            // Compares bits, not floats: a NaN never equals itself, and -0.0 would pass for 0.0.
            if (FAILED(device_->GetTransform(state, &back)) || std::memcmp(&back, &m, sizeof m) != 0) {
                return "a transform did not read back";
            }
        }
        return {};
    }

    std::string SetRenderStateStep(Bytes& in) {
        static const DWORD kStates[] = {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_CULLMODE, D3DRS_ZFUNC,
                                        D3DRS_LIGHTING, D3DRS_AMBIENT, D3DRS_FILLMODE, 0, 255, 256};
        const std::uint8_t pick = in.U8();
        const auto state = static_cast<D3DRENDERSTATETYPE>(pick < 200 ? kStates[pick % 10] : in.U32());
        // Values 0 to 9 fall in or near the small enumerations many states take; the other half
        // tries any 32 bits.
        const DWORD value = in.Bool() ? in.U8() % 10 : in.U32();
        if (SUCCEEDED(device_->SetRenderState(state, value))) {
            // Starts as something other than the value, so a getter that reports success without
            // writing is caught.
            DWORD back = ~value;
            if (FAILED(device_->GetRenderState(state, &back)) || back != value) {
                return "a render state did not read back";
            }
        }
        return {};
    }

    std::string SetViewportStep(Bytes& in) {
        // A braced list is evaluated left to right, unlike a call's arguments, so these reads keep
        // a fixed order.
        D3DVIEWPORT9 vp{Small(in, width_), Small(in, height_), Small(in, width_), Small(in, height_),
                        in.Bool() ? 0.0f : in.Float(), in.Bool() ? 1.0f : in.Float()};
        if (SUCCEEDED(device_->SetViewport(in.Below(16) == 0 ? nullptr : &vp))) {
            // Added in 64 bits: an X of 0xFFFFFFFF with a width of 2 would wrap to 1 in 32 bits
            // and look as if it fitted.
            if (std::uint64_t{vp.X} + vp.Width > width_ || std::uint64_t{vp.Y} + vp.Height > height_) {
                return "a viewport beyond the back buffer was taken";
            }
            D3DVIEWPORT9 back{};
            device_->GetViewport(&back);
            if (std::memcmp(&back, &vp, sizeof vp) != 0) return "the viewport did not read back";
        }
        return {};
    }

    std::string SetFvfStep(Bytes& in) {
        const DWORD fvf = Fvf(in);
        // The result isn't looked at because any value at all must read back, even one that no
        // draw can use.
        device_->SetFVF(fvf);
        DWORD back = ~fvf;
        if (FAILED(device_->GetFVF(&back)) || back != fvf) return "the FVF did not read back";
        return {};
    }

    std::string CreateVertexBufferStep(Bytes& in) {
        // Returns before any argument is read, so the following bytes become the next ops.
        if (buffers_.size() >= kMaxBuffers) return {};
        static const D3DPOOL kPools[] = {D3DPOOL_DEFAULT, D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM,
                                         D3DPOOL_SCRATCH};
        // Each value read into a name of its own, in order: compilers
        // evaluate a call's arguments in different orders, and an input
        // must mean the same to the fuzzer (clang) and the corpus test.
        const UINT length = in.Below(10) == 0 ? (in.Bool() ? 0xFFFFFFFFu : 0x40000000u) : Small(in, 600);
        const DWORD usage = in.Bool() ? 0 : in.U32();
        const DWORD fvf = Fvf(in);
        const D3DPOOL pool = kPools[in.Below(4)];
        IDirect3DVertexBuffer9* vb = nullptr;
        HANDLE shared = nullptr;
        const bool askShared = in.Below(16) == 0;
        const HRESULT hr = device_->CreateVertexBuffer(length, usage, fvf, pool, &vb, askShared ? &shared : nullptr);
        // Success must come with a buffer and failure with none; otherwise the lines below would
        // use a null pointer or leak an object.
        if (SUCCEEDED(hr) != (vb != nullptr)) return "CreateVertexBuffer's result and buffer disagree";
        if (vb == nullptr) return {};
        buffers_.push_back(vb);
        lengths_.push_back(length);
        void* data = nullptr;
        // Offset 0 and size 0 lock the whole buffer. A refused lock just leaves the contents as
        // created.
        if (SUCCEEDED(vb->Lock(0, 0, &data, 0))) {
            auto* bytes = static_cast<std::uint8_t*>(data);
            // Stops with the input, which also keeps a very large buffer cheap. Up to 3 bytes at
            // the end of an uneven length stay unwritten.
            for (UINT at = 0; at + 4 <= length && !in.Empty(); at += 4) {
                // Every fourth word is a colour, which suits 16-byte vertices of position and
                // diffuse: offsets 12, 28, 44 and so on. Other layouts simply get the words
                // wherever they fall.
                const bool colour = (at / 4) % 4 == 3;
                // Read for colour words as well, so a colour costs a float's bytes first and then
                // four of its own.
                const float f = in.Float();
                const std::uint32_t c = colour ? in.U32() : 0;
                std::memcpy(bytes + at, colour ? static_cast<const void*>(&c) : &f, 4);
            }
            vb->Unlock();
        }
        return {};
    }

    // Locks any range with any flags, then touches the memory that was granted. Refusals are fine;
    // a grant that reaches outside the buffer isn't.
    std::string LockStep(Bytes& in) {
        if (buffers_.empty()) return {};
        const unsigned i = in.Below(static_cast<unsigned>(buffers_.size()));
        const UINT length = lengths_[i];
        const UINT offset = Small(in, length);
        const UINT size = Small(in, length);
        void* data = nullptr;
        const DWORD flags = in.U32();
        const HRESULT hr = buffers_[i]->Lock(offset, size, &data, flags);
        if (SUCCEEDED(hr)) {
            if (data == nullptr) return "a lock gave no pointer";
            // Size 0 means up to the end. An offset past the end wraps to a huge span, which the
            // 64-bit sum then catches: length 10 and offset 12 give 4294967294, and adding 12 is
            // far beyond 10.
            const UINT span = size == 0 ? length - offset : size;
            if (std::uint64_t{offset} + span > length) return "a lock beyond the buffer was granted";
            // The sanitizer checks both ends of the span are ours;
            // a read-only lock is only read, as a program must.
            auto* bytes = static_cast<std::uint8_t*>(data);
            const std::uint8_t fill = in.U8();
            // A span under 256 bytes is touched whole; a longer one only in its first and last
            // 128. For 300 bytes that is 0 to 127 and 172 to 299, enough to reveal a wrong start
            // or end.
            const UINT ends = span < 256 ? span : 128;
            if ((flags & D3DLOCK_READONLY) != 0) {
                // Volatile, or the compiler could drop the reads and the sanitizer would have
                // nothing to check.
                volatile std::uint8_t sink = 0;
                for (UINT k = 0; k < ends; ++k) sink = sink ^ bytes[k] ^ bytes[span - ends + k];
            } else {
                std::memset(bytes, fill, ends);
                std::memset(bytes + span - ends, fill, ends);
            }
        }
        // Independent of whether the lock worked, so buffers stay locked into later steps and
        // unlocks arrive without a lock.
        if (in.Bool()) buffers_[i]->Unlock();
        return {};
    }

    std::string SetStreamSourceStep(Bytes& in) {
        const UINT stream = in.Below(8) == 0 ? in.U32() : 0;
        IDirect3DVertexBuffer9* buffer = AnyBuffer(in);
        const UINT offset = Small(in, 64);
        device_->SetStreamSource(stream, buffer, offset, Small(in, 40));
        return {};
    }

    std::string DrawPrimitiveStep(Bytes& in) {
        // Valid primitive types are 1 to 6, so 0 and 7 test the refusal on both sides.
        const auto type = static_cast<D3DPRIMITIVETYPE>(in.Below(8));
        const UINT start = Small(in, 40);
        const UINT count = Small(in, 40);
        device_->DrawPrimitive(type, start, count);
        return {};
    }

    // The rectangles may be empty, inverted or partly outside the target. Nothing is checked here:
    // stray writes show up under the sanitizer, in the padding check or in the comparison of the
    // two devices.
    std::string ClearStep(Bytes& in) {
        std::vector<D3DRECT> rects(in.Below(20));
        for (D3DRECT& r : rects) {
            // Reaching below 0 too; wraps into LONG as a caller's arithmetic might.
            auto edge = [&](UINT side, int shift) {
                return static_cast<LONG>(static_cast<std::int64_t>(Small(in, side)) - shift);
            };
            // The left and top edges run from -2 to side - 2 and the others from 0 to side, so
            // rectangles overlap the border on either side.
            r = D3DRECT{edge(width_, 2), edge(height_, 2), edge(width_, 0), edge(height_, 0)};
        }
        const DWORD flags = in.Bool() ? (in.U8() & 7) : in.U32();
        // A count above 0 with no array to go with it.
        const bool nullRects = !rects.empty() && in.Below(8) == 0;
        const D3DCOLOR color = in.U32();
        const float z = in.Float();
        const DWORD stencil = in.U32();
        device_->Clear(static_cast<DWORD>(rects.size()), nullRects ? nullptr : rects.data(), flags, color, z,
                       stencil);
        return {};
    }

    std::string BeginSceneStep(Bytes&) {
        // Not paired with EndScene: scenes get opened twice, closed unopened and drawn outside of.
        device_->BeginScene();
        return {};
    }

    std::string EndSceneStep(Bytes&) {
        device_->EndScene();
        return {};
    }

    std::string PresentStep(Bytes& in) {
        RECT r{0, 0, 5, 5};
        const bool rect = in.Below(8) == 0;
        const HWND override = in.Below(8) == 0 ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(in.U32())) : nullptr;
        const HRESULT hr = device_->Present(rect ? &r : nullptr, nullptr, override, nullptr);
        // Recorded before the checks and also on failure, so the two runs stay aligned entry by
        // entry.
        presented.push_back(Capture(hr));
        if (SUCCEEDED(hr)) {
            // Fetched again because the copy made by Capture has no padding left to inspect.
            const win32::FrameImage frame = headless::LastFrame();
            if (frame.width != static_cast<int>(width_) || frame.height != static_cast<int>(height_)) {
                return "a presented frame of " + std::to_string(frame.width) + "x" +
                       std::to_string(frame.height) + " from a " + std::to_string(width_) + "x" +
                       std::to_string(height_) + " back buffer";
            }
            if (!PaddingUntouched(frame)) return "a write landed in the padding after a row";
        }
        return {};
    }

    std::string ResetStep(Bytes& in) {
        D3DPRESENT_PARAMETERS params = Params(in, hwnd_);
        // A failed reset leaves the recorded size alone, and the next successful present must
        // still show that size.
        if (SUCCEEDED(device_->Reset(&params))) {
            width_ = params.BackBufferWidth;
            height_ = params.BackBufferHeight;
        }
        return {};
    }

    std::string ReleaseBufferStep(Bytes& in) {
        if (buffers_.empty()) return {};
        const unsigned i = in.Below(static_cast<unsigned>(buffers_.size()));
        buffers_[i]->Release();  // the device may still hold it as a stream
        // Both vectors lose the same index, or every later buffer would be checked against another
        // one's length.
        buffers_.erase(buffers_.begin() + i);
        lengths_.erase(lengths_.begin() + i);
        return {};
    }

    std::string NullOutputsStep(Bytes&) {
        // Readers refuse null outputs.
        if (SUCCEEDED(device_->GetTransform(D3DTS_VIEW, nullptr)) || SUCCEEDED(device_->GetViewport(nullptr)) ||
            SUCCEEDED(device_->GetRenderState(D3DRS_ZENABLE, nullptr)) || SUCCEEDED(device_->GetFVF(nullptr))) {
            return "a null output was accepted";
        }
        return {};
    }

    using StepFunction = std::string (Run::*)(Bytes&);
    // Indexed by DeviceOp, in its order.
    static constexpr StepFunction kSteps[] = {
        &Run::SetTransformStep,
        &Run::SetRenderStateStep,
        &Run::SetViewportStep,
        &Run::SetFvfStep,
        &Run::CreateVertexBufferStep,
        &Run::LockStep,
        &Run::SetStreamSourceStep,
        &Run::DrawPrimitiveStep,
        &Run::ClearStep,
        &Run::BeginSceneStep,
        &Run::EndSceneStep,
        &Run::PresentStep,
        &Run::ResetStep,
        &Run::ReleaseBufferStep,
        &Run::NullOutputsStep,
    };
    // Catches a missing or extra entry but not two in the wrong order; that has to be kept by
    // hand.
    static_assert(std::size(kSteps) == static_cast<unsigned>(DeviceOp::Count), "one function per DeviceOp");

    HWND hwnd_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    // The size last reported by a successful create or reset. Viewports and presented frames are
    // checked against it.
    UINT width_ = 0;
    UINT height_ = 0;
    // One owned reference each, at most kMaxBuffers of them.
    std::vector<IDirect3DVertexBuffer9*> buffers_;
    // The length asked for at creation, index for index with buffers_.
    std::vector<UINT> lengths_;
};

}  // namespace

std::string RunDevice(const std::uint8_t* data, std::size_t size) {
    Run eager, deferred;
    // Set before Go, which is where the device gets created.
    d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Eager);
    Bytes first(data, size);
    std::string problem = eager.Go(first);
    d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Deferred);
    // A fresh reader over the same bytes: the first one has already moved on.
    Bytes second(data, size);
    if (problem.empty()) problem = deferred.Go(second);
    if (!problem.empty()) return problem;
    if (eager.presented.size() != deferred.presented.size()) return "the two devices presented different numbers of frames";
    for (std::size_t i = 0; i < eager.presented.size(); ++i) {
        const Presented& a = eager.presented[i];
        const Presented& b = deferred.presented[i];
        if (a.result != b.result) return "present " + std::to_string(i) + " failed on one device only";
        // Sizes are compared as well as bytes, since a 2 x 8 and a 4 x 4 frame hold equally many.
        if (a.width != b.width || a.height != b.height || a.bytes != b.bytes) {
            return "present " + std::to_string(i) + " showed other pixels on the deferred device";
        }
    }
    return {};
}

}  // namespace qvfuzz
