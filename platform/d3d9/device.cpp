/*
 * Implements a Direct3D 9 device that draws in software into surfaces it owns. Setters only store
 * state; Clear and DrawPrimitive check their arguments against it, turn it into self-contained ops
 * and hand them to the frame runner, which decides when the pixels are made. Present ends the
 * runner's frame, passes the back buffer to the window through a present gate, and reports the
 * outcome to the runner. Whatever replaces, swaps or empties a buffer must tell the runner too,
 * since it keeps its own account of what the buffers hold. Buffers have to be made before states
 * are reset, because the default viewport comes from their size.
 */
#include "device.h"

#include "direct3d.h"
#include "present_parameters.h"
#include "vertex_buffer.h"
#include "window_table.h"

#include "fault_points.h"
#include "notices.h"
#include "switches/d3d9_device_mode.h"
#include <present_gate.h>
#include <present_pacing.h>
#include <win32_backend.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace d3d9sw {
namespace {

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

raster::Matrix ToRaster(const D3DMATRIX& m) {
    raster::Matrix r;
    std::memcpy(r.m, m.m, sizeof r.m);
    return r;
}

// Has to agree with WindowFormat below: the same back buffer is drawn through this format and
// shown through that one.
raster::ColorFormat RasterFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
            return raster::ColorFormat::A8R8G8B8;
        case D3DFMT_R5G6B5:
            return raster::ColorFormat::R5G6B5;
        default:
            return raster::ColorFormat::X8R8G8B8;
    }
}

win32::PixelFormat WindowFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
            return win32::PixelFormat::A8R8G8B8;
        case D3DFMT_R5G6B5:
            return win32::PixelFormat::R5G6B5;
        default:
            return win32::PixelFormat::X8R8G8B8;
    }
}

// SetRenderState stores values unchecked, so the default takes in unknown values as well as
// D3DCULL_CCW, the state a reset device starts with.
raster::Cull CullMode(DWORD value) {
    switch (value) {
        case D3DCULL_NONE:
            return raster::Cull::None;
        case D3DCULL_CW:
            return raster::Cull::Clockwise;
        default:
            return raster::Cull::CounterClockwise;
    }
}

// Unknown values fall back to LessEqual, the comparison ResetStates chooses.
raster::Compare CompareFunc(DWORD value) {
    switch (value) {
        case D3DCMP_NEVER: return raster::Compare::Never;
        case D3DCMP_LESS: return raster::Compare::Less;
        case D3DCMP_EQUAL: return raster::Compare::Equal;
        case D3DCMP_GREATER: return raster::Compare::Greater;
        case D3DCMP_NOTEQUAL: return raster::Compare::NotEqual;
        case D3DCMP_GREATEREQUAL: return raster::Compare::GreaterEqual;
        case D3DCMP_ALWAYS: return raster::Compare::Always;
        default: return raster::Compare::LessEqual;
    }
}

}  // namespace

// The parameters are taken as already validated; only Reset validates them itself. On failure the
// half-made device is deleted and *out stays null.
HRESULT Device::Create(Direct3D* parent, HWND focusWindow, DWORD behaviorFlags,
                       const D3DPRESENT_PARAMETERS& checked, Device** out) {
    *out = nullptr;
    if (d3d9fault::ShouldFail(d3d9fault::Op::Allocation)) return E_OUTOFMEMORY;
    auto* device = new (std::nothrow) Device;
    if (device == nullptr) return E_OUTOFMEMORY;
    device->focusWindow_ = focusWindow;
    device->behaviorFlags_ = behaviorFlags;
    // The runner must exist before MakeBuffers, which reports to it from its first steps.
    device->frames_ = MakeFrameRunner(DeviceModeForNewDevices());
    const HRESULT hr = device->MakeBuffers(checked);
    if (FAILED(hr)) {
        delete device;
        return hr;
    }
    // Set only once nothing can fail any more. A null parent_ tells the destructor that this
    // device took no reference and was not counted as live.
    device->parent_ = parent;
    parent->AddRef();
    device->ResetStates();
    d3d9fault::CountLive(&d3d9fault::LiveCounts::devices, +1);
    *out = device;
    return D3D_OK;
}

Device::~Device() {
    // The window table is given devices by address, and a later device could be allocated at this
    // one's, so the entries must go before the memory does.
    ForgetWindowsOf(this);
    if (stream_ != nullptr) stream_->Release();
    if (parent_ != nullptr) {
        parent_->Release();
        d3d9fault::CountLive(&d3d9fault::LiveCounts::devices, -1);
    }
}

ULONG Device::AddRef() { return ++refs_; }

ULONG Device::Release() {
    // The count is copied first because refs_ is gone once the object is deleted.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// On failure back_, depth_, params_ and the refresh period are as before, and the runner keeps its
// pending frame because BuffersMadeAnew is not reached.
HRESULT Device::MakeBuffers(const D3DPRESENT_PARAMETERS& params) {
    // The old buffers stay until the new ones exist, so a failed reset leaves
    // a working device; only the spare, which is made again on demand, goes.
    std::shared_ptr<Surface> oldBack = std::move(back_);
    std::shared_ptr<Surface> oldDepth = std::move(depth_);
    spare_.reset();
    frames_->SpareDropped();
    // Refused before anything is allocated: a back buffer that fits the
    // budget alone but not with its depth buffer would be made, then dropped.
    const std::size_t need =
        SurfaceBytes(params.BackBufferWidth, params.BackBufferHeight, params.BackBufferFormat) +
        (params.EnableAutoDepthStencil
             ? SurfaceBytes(params.BackBufferWidth, params.BackBufferHeight, D3DFMT_D16)
             : 0);
    if (need > VideoMemoryLeft()) {
        back_ = std::move(oldBack);
        depth_ = std::move(oldDepth);
        NoteBuffersRefused(params.BackBufferWidth, params.BackBufferHeight);
        return D3DERR_OUTOFVIDEOMEMORY;
    }

    auto back = Surface::Create(params.BackBufferWidth, params.BackBufferHeight,
                                params.BackBufferFormat);
    std::shared_ptr<Surface> depth;
    if (back != nullptr && params.EnableAutoDepthStencil) {
        depth = Surface::Create(params.BackBufferWidth, params.BackBufferHeight, D3DFMT_D16);
    }
    if (back == nullptr || (params.EnableAutoDepthStencil && depth == nullptr)) {
        // Reached when either surface is missing. A new back buffer made without its depth buffer
        // is freed on return, and the old pair goes back together.
        back_ = std::move(oldBack);
        depth_ = std::move(oldDepth);
        NoteBuffersRefused(params.BackBufferWidth, params.BackBufferHeight);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    back_ = std::move(back);
    depth_ = std::move(depth);
    depthSummary_ = raster::DepthSummary{};  // fresh memory holds anything
    params_ = params;
    // From here the runner discards ops recorded for the old buffers and makes its records with or
    // without depth.
    frames_->BuffersMadeAnew(depth_ != nullptr);
    // Read once, as a device takes the display's rate when it is made or reset,
    // from the display its window is shown on.
    const win32::DisplayFace* display = win32::DisplayOf(PresentWindow(params));
    // With no display known for the window, a rate of 0 is passed on and RefreshPeriodNs settles
    // the period.
    refreshPeriodNs_ = pacing::RefreshPeriodNs(display != nullptr ? display->Display().refreshHz : 0);
    return D3D_OK;
}

// Needs params_ from a successful MakeBuffers, for the viewport and for whether depth testing
// starts enabled. It also gives up the stream's reference, so after a reset the program has to set
// its vertex buffer again before drawing.
void Device::ResetStates() {
    for (D3DMATRIX& m : transforms_) m = Identity();
    renderStates_.fill(0);
    renderStates_[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    renderStates_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    renderStates_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    renderStates_[D3DRS_ZWRITEENABLE] = TRUE;
    renderStates_[D3DRS_CULLMODE] = D3DCULL_CCW;
    renderStates_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    renderStates_[D3DRS_LIGHTING] = TRUE;
    renderStates_[D3DRS_AMBIENT] = 0;
    renderStates_[D3DRS_COLORVERTEX] = TRUE;
    viewport_ = D3DVIEWPORT9{0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
    fvf_ = 0;
    if (stream_ != nullptr) stream_->Release();
    stream_ = nullptr;
    streamOffset_ = 0;
    streamStride_ = 0;
    inScene_ = false;
}

// Built afresh for each call and not to be kept: a present may swap back_ and a reset replaces
// both surfaces. Without a depth buffer the depth part keeps its defaults.
FrameTargets Device::Targets() const {
    FrameTargets t;
    t.color.pixels = back_->pixels();
    t.color.width = back_->width();
    t.color.height = back_->height();
    t.color.pitchBytes = back_->pitch();
    t.color.format = RasterFormat(back_->format());
    if (depth_ == nullptr) return t;
    t.depth.pixels = reinterpret_cast<std::uint16_t*>(depth_->pixels());
    t.depth.width = depth_->width();
    t.depth.height = depth_->height();
    t.depth.pitchBytes = depth_->pitch();
    t.depth.summary = &depthSummary_;
    return t;
}

// No lost state is kept, so this reports OK even after a Present that returned D3DERR_DEVICELOST.
HRESULT Device::TestCooperativeLevel() { return D3D_OK; }

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
    // Recorded before the checks, so refused resets are counted too.
    if (params != nullptr) d3d9fault::RecordReset(*params);
    if (params == nullptr || inScene_) return D3DERR_INVALIDCALL;
    // Validation may adjust the parameters, so it works on a copy; the caller's structure is
    // written only when the whole reset has succeeded.
    D3DPRESENT_PARAMETERS checked = *params;
    HRESULT hr = ValidatePresentParameters(&checked, focusWindow_);
    if (FAILED(hr)) return hr;
    if (d3d9fault::ShouldFail(d3d9fault::Op::Reset)) return D3DERR_DEVICELOST;
    // Vertex buffers live in ordinary memory and survive a reset, so unlike
    // a hardware device this one does not insist they are released first.
    hr = MakeBuffers(checked);
    if (FAILED(hr)) return hr;
    ResetStates();
    *params = checked;
    return D3D_OK;
}

// Runs after a shown frame and leaves back_ as a surface nobody else holds, if one can be had. A
// count of 1 means the backend kept nothing and drawing can go on in place.
void Device::SwapBackBuffer() {
    // A backend that keeps the presented surface (the headless one does, to
    // avoid a copy) gets it to itself; drawing goes on in the spare.
    if (back_.use_count() == 1) return;
    // With a backend that holds one surface at a time, two surfaces simply alternate. If it still
    // holds the spare as well, a third is made below.
    if (spare_ != nullptr && spare_.use_count() == 1) {
        std::swap(back_, spare_);
        frames_->BackSwappedWithSpare();
        return;
    }
    auto fresh = Surface::Create(back_->width(), back_->height(), back_->format());
    if (fresh == nullptr) return;  // keep drawing into the shared one
    // This drops the device's reference to the previous spare; that surface lives on for as long
    // as the backend holds it.
    spare_ = std::move(back_);
    back_ = std::move(fresh);
    frames_->BackMadeFresh();
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                        const RGNDATA* /*dirtyRegion*/) {
    const HWND window = destWindowOverride != nullptr ? destWindowOverride : PresentWindow(params_);
    // The window and its display are settled once here, and ShowBackBuffer takes both from the
    // gate, so one present cannot mix two windows.
    pacing::PresentGate gate(window, win32::DisplayOf(window), refreshPeriodNs_, params_.PresentationInterval);
    const HRESULT hr = ShowBackBuffer(sourceRect, destRect, gate);
    // Runs after failures and hidden frames too, so the gate can still pace the program. The two
    // callbacks let it ask whether any buffer is idle before having the pages given back.
    gate.Finish(FAILED(hr), pacing::PresentGate::IdleWork{[&] { return HasIdleBuffers(gate.Display()); },
                                                          [&] { GiveBackIdleBuffers(gate.Display()); }});
    return hr;
}

bool Device::DepthMayGoBack() const {
    return depth_ != nullptr && frames_->DepthIdle() && depth_->CanGiveBackPages();
}

bool Device::BackMayGoBack(const win32::DisplayFace* display) const {
    return display != nullptr && display->CompletesPartialFrames() && spare_ == nullptr && back_.use_count() == 1 &&
           frames_->BackIdle() && back_->CanGiveBackPages();
}

// True when either buffer qualifies, which is why GiveBackIdleBuffers tests each one again before
// touching it.
bool Device::HasIdleBuffers(const win32::DisplayFace* display) const {
    return DepthMayGoBack() || BackMayGoBack(display);
}

void Device::GiveBackIdleBuffers(const win32::DisplayFace* display) {
    // A frame that changed nothing: the program is about to wait for an
    // event, and its buffers need not stay resident meanwhile. The next
    // frame takes pages again only where it draws. The depth buffer (2 bytes
    // a pixel) always may; the back buffer (4) only when the window keeps
    // the picture itself and asks for the rest of a frame before it reads
    // more than the damage, and no backend holds a buffer.
    if (DepthMayGoBack() && depth_->GiveBackPages()) {
        // The summary described contents that went with the pages, so it starts over. This happens
        // only when the pages were really given back; otherwise the old depths and their summary
        // still stand.
        depthSummary_ = raster::DepthSummary{};
        frames_->DepthGivenBack();
    }
    if (BackMayGoBack(display) && back_->GiveBackPages()) {
        frames_->BackGivenBack();
    }
}

// Every path ends the runner's frame exactly once: early failures through EndFailedFrame, the rest
// through EndFrame. After a delivery the runner must hear one of held, refused or shown.
HRESULT Device::ShowBackBuffer(const RECT* sourceRect, const RECT* destRect, pacing::PresentGate& gate) {
    // A present that fails still ends the frame: its ops land in the buffers,
    // as on the eager device, instead of piling up into the next record.
    auto fail = [&](HRESULT hr) {
        frames_->EndFailedFrame(Targets());
        return hr;
    };
    if (params_.SwapEffect != D3DSWAPEFFECT_COPY && (sourceRect != nullptr || destRect != nullptr)) {
        return fail(D3DERR_INVALIDCALL);
    }
    PresentTarget to;
    to.window = gate.Window();
    to.display = gate.Display();
    if (to.display == nullptr) return fail(D3DERR_INVALIDCALL);
    if (d3d9fault::ShouldFail(d3d9fault::Op::Present)) return fail(D3DERR_DEVICELOST);

    // A backend that keeps presented surfaces (the spare is still its)
    // decides which buffer the next frame lands in.
    to.backendKeepsFrames = spare_ != nullptr && spare_.use_count() > 1;
    // Compares with what NoteWindowShows stored after the last shown frame. If that was this
    // device's third, the table holds 3 and presents_ is still 3; a present by another device to
    // the same window should not match.
    to.windowShowsLastPresent = WindowStillShows(to.window, this, presents_);
    win32::FrameImage frame;
    if (!frames_->EndFrame(Targets(), to, &frame.damage)) return D3D_OK;  // hidden; Present still waits
    frame.pixels = back_->pixels();
    frame.width = back_->width();
    frame.height = back_->height();
    frame.pitchBytes = back_->pitch();
    frame.format = WindowFormat(back_->format());
    // Lets a backend keep the surface beyond the call by copying this reference; SwapBackBuffer
    // later reads that from the use count.
    frame.keepAlive = back_;
    // Set only when parts of the back buffer are out of date, so that a backend needing more than
    // the damage can have the rest drawn first. It fills the current back_, so it must be used
    // before the buffers are swapped.
    if (frames_->BackPartial()) frame.completeWhole = [this] { frames_->CompleteBack(Targets()); };
    using Outcome = pacing::PresentGate::Outcome;
    const Outcome outcome = gate.Deliver(frame);
    // Our own reference has to go before SwapBackBuffer, which would otherwise see a count of at
    // least 2 and change buffers on every present.
    frame.keepAlive.reset();
    // Neither presents_ nor the window table changes, because the window still shows the earlier
    // frame.
    if (outcome == Outcome::Held) {
        frames_->FrameHeld();
        return D3D_OK;  // the back buffer keeps the frame; the next one replaces it
    }
    const bool shown = outcome == Outcome::Shown;
    if (!shown) {
        frames_->FrameRefused();
        return D3DERR_INVALIDCALL;
    }
    NoteWindowShows(to.window, this, ++presents_);
    // The swap comes before FrameShown, so the runner knows which buffer is which when it releases
    // what it no longer uses.
    SwapBackBuffer();
    frames_->FrameShown();
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) {
    if (vertexBuffer == nullptr) return D3DERR_INVALIDCALL;
    *vertexBuffer = nullptr;
    if (sharedHandle != nullptr || length == 0) return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) {
        return D3DERR_INVALIDCALL;
    }
    // A format that cannot be decoded is let through, since drawing goes by the format given to
    // SetFVF. For position and diffuse colour a vertex takes 12 + 4 = 16 bytes, so a length of 15
    // is refused.
    if (fvf != 0) {
        raster::VertexLayout layout;
        // A buffer declared with a vertex format must hold one vertex.
        if (raster::DecodeFvf(fvf, &layout) && length < layout.stride) return D3DERR_INVALIDCALL;
    }
    if (d3d9fault::ShouldFail(d3d9fault::Op::CreateVertexBuffer)) return D3DERR_OUTOFVIDEOMEMORY;
    VertexBuffer* vb = VertexBuffer::Create(length, usage, fvf, pool);
    if (vb == nullptr) return D3DERR_OUTOFVIDEOMEMORY;
    *vertexBuffer = vb;
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    if (inScene_) return D3DERR_INVALIDCALL;
    if (d3d9fault::ShouldFail(d3d9fault::Op::BeginScene)) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    // A failed EndScene still ends the scene: left open, it would make every
    // later BeginScene fail, and one bad frame would stop all drawing.
    inScene_ = false;
    return d3d9fault::ShouldFail(d3d9fault::Op::EndScene) ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD /*stencil*/) {
    if (flags == 0 || (flags & ~DWORD{D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL}) != 0) {
        return D3DERR_INVALIDCALL;
    }
    if ((flags & D3DCLEAR_STENCIL) != 0) return D3DERR_INVALIDCALL;  // D16 has no stencil
    // Written as a negated range so that a NaN depth, which fails every comparison, is refused as
    // well.
    if ((flags & D3DCLEAR_ZBUFFER) != 0 && (depth_ == nullptr || !(z >= 0.0f && z <= 1.0f))) {
        return D3DERR_INVALIDCALL;
    }
    if (count > 0 && rects == nullptr) return D3DERR_INVALIDCALL;
    if (d3d9fault::ShouldFail(d3d9fault::Op::Clear)) return D3DERR_INVALIDCALL;

    // The casts cannot overflow: SetViewport keeps the viewport inside the back buffer, and
    // ResetStates makes it exactly that size.
    const raster::Rect view{static_cast<int>(viewport_.X), static_cast<int>(viewport_.Y),
                            static_cast<int>(viewport_.X + viewport_.Width),
                            static_cast<int>(viewport_.Y + viewport_.Height)};
    ClearOp op;
    op.flags = flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    op.color = color;
    op.z = z;
    if (count == 0) {
        // On a 640x480 buffer the default viewport gives a whole clear, while a viewport of
        // 320x480 at the origin gives a single rectangle.
        op.whole = view == raster::Rect{0, 0, back_->width(), back_->height()};
        if (!op.whole) op.rects.push_back(view);
    } else {
        // Rectangles are clipped to the viewport.
        for (DWORD i = 0; i < count; ++i) {
            const raster::Rect r = raster::Intersect(
                raster::Rect{static_cast<int>(rects[i].x1), static_cast<int>(rects[i].y1),
                             static_cast<int>(rects[i].x2), static_cast<int>(rects[i].y2)},
                view);
            // Rectangles that miss the viewport vanish. If all of them do, the op still goes to
            // the runner with an empty list and is not marked whole.
            if (!r.Empty()) op.rects.push_back(r);
        }
    }
    frames_->Clear(std::move(op), Targets());
    return D3D_OK;
}

// Packs the sparse transform numbers into one array and returns -1 for the rest. World matrices
// start at 256, so D3DTS_WORLDMATRIX(2), which is 258, lands at kFirstWorldSlot + 2.
int Device::SlotOf(D3DTRANSFORMSTATETYPE state) {
    const DWORD s = state;
    const DWORD world0 = D3DTS_WORLDMATRIX(0);
    if (s == D3DTS_VIEW) return kViewSlot;
    if (s == D3DTS_PROJECTION) return kProjectionSlot;
    if (s >= D3DTS_TEXTURE0 && s < D3DTS_TEXTURE0 + 8) {
        return kFirstTextureSlot + static_cast<int>(s - D3DTS_TEXTURE0);
    }
    if (s >= world0 && s < world0 + 256) return kFirstWorldSlot + static_cast<int>(s - world0);
    return -1;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    // The slot must be checked before it is used, as -1 would index outside transforms_.
    const int slot = SlotOf(state);
    if (matrix == nullptr || slot < 0) return D3DERR_INVALIDCALL;
    transforms_[slot] = *matrix;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    const int slot = SlotOf(state);
    if (matrix == nullptr || slot < 0) return D3DERR_INVALIDCALL;
    *matrix = transforms_[slot];
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    if (viewport == nullptr || viewport->Width == 0 || viewport->Height == 0) return D3DERR_INVALIDCALL;
    // Summed in 64 bits because the fields are 32-bit: X of 4294967295 plus a width of 2 would
    // wrap to 1 and pass.
    if (std::uint64_t{viewport->X} + viewport->Width > static_cast<std::uint64_t>(back_->width()) ||
        std::uint64_t{viewport->Y} + viewport->Height > static_cast<std::uint64_t>(back_->height())) {
        return D3DERR_INVALIDCALL;
    }
    // The negated form refuses NaN too. MinZ may be greater than MaxZ.
    if (!(viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f && viewport->MaxZ >= 0.0f &&
          viewport->MaxZ <= 1.0f)) {
        return D3DERR_INVALIDCALL;
    }
    viewport_ = *viewport;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // State numbers index the array directly, so this bound protects it. The value itself is not
    // judged here; DrawPrimitive interprets the states it uses.
    if (state == 0 || state >= renderStates_.size()) return D3DERR_INVALIDCALL;
    renderStates_[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (value == nullptr || state == 0 || state >= renderStates_.size()) return D3DERR_INVALIDCALL;
    *value = renderStates_[state];
    return D3D_OK;
}

// Any value is accepted; one that cannot be decoded makes DrawPrimitive fail instead.
HRESULT Device::SetFVF(DWORD fvf) {
    fvf_ = fvf;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    if (fvf == nullptr) return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData,
                                UINT offsetInBytes, UINT stride) {
    if (streamNumber != 0) return D3DERR_INVALIDCALL;  // fixed-function vertices use stream 0
    // DrawPrimitive casts stream_ to VertexBuffer without a check, so foreign implementations of
    // the interface must be stopped here.
    if (streamData != nullptr && dynamic_cast<VertexBuffer*>(streamData) == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // The new reference is taken before the old one is dropped: setting the same buffer again
    // could otherwise destroy it in between.
    if (streamData != nullptr) streamData->AddRef();
    if (stream_ != nullptr) stream_->Release();
    stream_ = streamData;
    // Offset and stride are not compared with the buffer here; each draw does that with its own
    // vertex range.
    streamOffset_ = offsetInBytes;
    streamStride_ = stride;
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) {
    if (!inScene_ || stream_ == nullptr) return D3DERR_INVALIDCALL;
    raster::VertexLayout layout;
    if (!raster::DecodeFvf(fvf_, &layout) || streamStride_ < layout.stride) return D3DERR_INVALIDCALL;
    if (primitiveType != D3DPT_TRIANGLELIST && primitiveType != D3DPT_TRIANGLESTRIP) {
        return D3DERR_INVALIDCALL;  // points and lines are not drawn by this device
    }
    auto* vb = static_cast<VertexBuffer*>(stream_);
    // Four triangles need 12 vertices as a list but 6 as a strip, where each one after the first
    // adds a single vertex.
    const std::uint64_t vertices = primitiveType == D3DPT_TRIANGLELIST
                                       ? std::uint64_t{primitiveCount} * 3
                                       : std::uint64_t{primitiveCount} + 2;
    // Cannot wrap: even with all three 32-bit values at their maximum, the result stays below
    // 2^64.
    const std::uint64_t first = std::uint64_t{streamOffset_} + std::uint64_t{startVertex} * streamStride_;
    // The last vertex needs only its own bytes, not a whole stride.
    // Checked without forming the product, which can wrap past 2^64.
    if (primitiveCount > 0 && (first > vb->length() || vb->length() - first < layout.stride ||
                               vertices - 1 > (vb->length() - first - layout.stride) / streamStride_)) {
        return D3DERR_INVALIDCALL;
    }
    if (d3d9fault::ShouldFail(d3d9fault::Op::DrawPrimitive)) return D3DERR_INVALIDCALL;
    // Must return before the end is worked out, because an empty list has 0 vertices and vertices
    // - 1 would wrap. An empty draw still fails on a bad format or stride.
    if (primitiveCount == 0) return D3D_OK;
    // With a 16-byte vertex, a stride of 24 and a 64-byte buffer, the check allows (64 - 16) / 24
    // = 2 further vertices. Three then end at 2 * 24 + 16 = 64, although three full strides would
    // need 72.
    const std::uint64_t end = first + (vertices - 1) * streamStride_ + layout.stride;

    raster::DrawCall call;
    // Only the first world matrix takes part; the others are stored for GetTransform.
    call.world = ToRaster(transforms_[kFirstWorldSlot]);
    call.view = ToRaster(transforms_[kViewSlot]);
    call.projection = ToRaster(transforms_[kProjectionSlot]);
    call.viewport = raster::Viewport{viewport_.X, viewport_.Y, viewport_.Width, viewport_.Height,
                                     viewport_.MinZ, viewport_.MaxZ};
    // A program may switch depth testing on without having a depth buffer, so the state alone is
    // not enough.
    call.states.zEnable = renderStates_[D3DRS_ZENABLE] != D3DZB_FALSE && depth_ != nullptr;
    call.states.zWrite = renderStates_[D3DRS_ZWRITEENABLE] != FALSE;
    call.states.zFunc = CompareFunc(renderStates_[D3DRS_ZFUNC]);
    call.states.cull = CullMode(renderStates_[D3DRS_CULLMODE]);
    call.states.lighting = renderStates_[D3DRS_LIGHTING] != FALSE;
    call.states.ambient = renderStates_[D3DRS_AMBIENT];
    // Replaced only now: the checks above needed the size of the vertex itself, while the
    // rasteriser needs the distance between vertices.
    layout.stride = streamStride_;
    call.layout = layout;
    call.vertexCount = static_cast<std::uint32_t>(vertices);
    call.primitive = primitiveType == D3DPT_TRIANGLELIST ? raster::Primitive::TriangleList
                                                          : raster::Primitive::TriangleStrip;
    call.primitiveCount = primitiveCount;
    // Both fit in a UINT: end <= the buffer's length.
    return frames_->Draw(call, *vb, static_cast<UINT>(first), static_cast<UINT>(end - first), Targets());
}

}  // namespace d3d9sw
