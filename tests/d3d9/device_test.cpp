// The software device's object and device calls: creation and its
// refusals, Clear, scenes, Present, Reset, reference counts and state.
#include "device_fixture.h"
#include <case_names.h>
#include <d3d9_notices.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;  // cases print as their names

// The SDK version is 32, so its neighbours 31 and 33 are tried as well as the two ends of the
// range. The object starts with one reference, which is why the first Release returns 0.
TEST(Direct3DCreate9, OnlyTheSdkVersionGivesAnObject) {
    for (UINT version : {0u, 31u, 33u, 0xFFFFFFFFu}) EXPECT_EQ(Direct3DCreate9(version), nullptr) << version;
    IDirect3D9* d3d = Direct3DCreate9(32);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    EXPECT_EQ(d3d->Release(), 0u);
}

struct DisplayCase {
    win32::PixelFormat desktop;
    D3DFORMAT expected;
};

// Each case puts a mode on the headless display and reads it back through the adapter. The size
// and rate pass through as they are, while the pixel format is translated to its D3DFMT value.
TEST_F(DeviceTest, DisplayModeReportsTheDesktop) {
    const DisplayCase cases[] = {
        {win32::PixelFormat::X8R8G8B8, D3DFMT_X8R8G8B8},
        {win32::PixelFormat::R5G6B5, D3DFMT_R5G6B5},
        {win32::PixelFormat::Unknown, D3DFMT_X8R8G8B8},  // unreadable: the common format
    };
    for (const DisplayCase& c : cases) {
        headless::SetDisplay({1280, 720, 75, c.desktop});
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
        EXPECT_EQ(mode.Format, c.expected);
        EXPECT_EQ(mode.Width, 1280u);
        EXPECT_EQ(mode.Height, 720u);
        EXPECT_EQ(mode.RefreshRate, 75u);
    }
    D3DDISPLAYMODE mode{};
    // GetAdapterCount is 1, so adapter 0 is the only valid index; the second call has the right
    // adapter and fails on the pointer alone.
    EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, nullptr), D3DERR_INVALIDCALL);
}

// One creation to try. `change` edits a fresh copy of the windowed parameters, so a row states
// only how it differs from a creation that works, and `expected` is the exact code, not just
// success or failure.
struct CreateCase {
    const char* name;
    std::function<void(D3DPRESENT_PARAMETERS&)> change;
    D3DDEVTYPE type;
    DWORD flags;
    HRESULT expected;
};

constexpr DWORD kHw = D3DCREATE_HARDWARE_VERTEXPROCESSING;
constexpr DWORD kSw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

// The size rows separate two refusals. 16385 is one past the longest side and -1 becomes
// 4294967295, so both are invalid calls. 16384 x 16384 keeps to the side limit but needs 2^28
// pixels, 1 GiB at four bytes each, and is refused for want of video memory.
const CreateCase kCreateCases[] = {
    {"HalHardware", [](auto&) {}, D3DDEVTYPE_HAL, kHw, D3D_OK},
    {"HalSoftware", [](auto&) {}, D3DDEVTYPE_HAL, kSw, D3D_OK},
    {"RefHardware", [](auto&) {}, D3DDEVTYPE_REF, kHw, D3D_OK},
    {"A8R8G8B8", [](auto& p) { p.BackBufferFormat = D3DFMT_A8R8G8B8; }, D3DDEVTYPE_HAL, kHw, D3D_OK},
    {"R5G6B5", [](auto& p) { p.BackBufferFormat = D3DFMT_R5G6B5; }, D3DDEVTYPE_HAL, kHw, D3D_OK},
    {"UnknownFormatIsTheDesktops", [](auto& p) { p.BackBufferFormat = D3DFMT_UNKNOWN; }, D3DDEVTYPE_HAL, kHw, D3D_OK},
    {"NoDepthBuffer", [](auto& p) { p.EnableAutoDepthStencil = FALSE; }, D3DDEVTYPE_HAL, kHw, D3D_OK},
    {"OnePixel", [](auto& p) { p.BackBufferWidth = p.BackBufferHeight = 1; }, D3DDEVTYPE_HAL, kHw, D3D_OK},
    {"SoftwareDeviceType", [](auto&) {}, D3DDEVTYPE_SW, kHw, D3DERR_NOTAVAILABLE},
    {"NoVertexProcessingFlag", [](auto&) {}, D3DDEVTYPE_HAL, 0, D3DERR_INVALIDCALL},
    {"TwoVertexProcessingFlags", [](auto&) {}, D3DDEVTYPE_HAL, kHw | kSw, D3DERR_INVALIDCALL},
    {"DepthFormatD24S8", [](auto& p) { p.AutoDepthStencilFormat = D3DFMT_D24S8; }, D3DDEVTYPE_HAL, kHw, D3DERR_INVALIDCALL},
    {"BackBufferFormatD16", [](auto& p) { p.BackBufferFormat = D3DFMT_D16; }, D3DDEVTYPE_HAL, kHw, D3DERR_INVALIDCALL},
    {"Multisampled", [](auto& p) { p.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE; }, D3DDEVTYPE_HAL, kHw, D3DERR_INVALIDCALL},
    {"BadSwapEffect", [](auto& p) { p.SwapEffect = static_cast<D3DSWAPEFFECT>(9); }, D3DDEVTYPE_HAL, kHw, D3DERR_INVALIDCALL},
    {"FourBackBuffers", [](auto& p) { p.BackBufferCount = 4; }, D3DDEVTYPE_HAL, kHw, D3DERR_INVALIDCALL},
    {"WindowedWithRefreshRate", [](auto& p) { p.FullScreen_RefreshRateInHz = 60; }, D3DDEVTYPE_HAL, kHw, D3DERR_INVALIDCALL},
    {"WindowedIntervalTwo", [](auto& p) { p.PresentationInterval = D3DPRESENT_INTERVAL_TWO; }, D3DDEVTYPE_HAL, kHw, D3DERR_INVALIDCALL},
    {"FullScreenZeroSize", [](auto& p) { p.Windowed = FALSE; p.BackBufferWidth = 0; }, D3DDEVTYPE_HAL, kHw, D3DERR_INVALIDCALL},
    {"WiderThanTheDevice", [](auto& p) { p.BackBufferWidth = 16385; }, D3DDEVTYPE_HAL, kHw, D3DERR_INVALIDCALL},
    {"NegativeWidthFromASignedWord", [](auto& p) { p.BackBufferWidth = static_cast<UINT>(-1); }, D3DDEVTYPE_HAL, kHw, D3DERR_INVALIDCALL},
    {"BeyondVideoMemory", [](auto& p) { p.BackBufferWidth = p.BackBufferHeight = 16384; }, D3DDEVTYPE_HAL, kHw, D3DERR_OUTOFVIDEOMEMORY},
};

class DeviceCreation : public DeviceTest, public ::testing::WithParamInterface<CreateCase> {};

// Runs one row. A refused creation ends after the checks of the code and the pointer; a device
// that was made must also have a viewport over its whole back buffer and get a frame through Clear
// and Present.
TEST_P(DeviceCreation, AcceptsOrRefusesAsDirect3DDoes) {
    D3DPRESENT_PARAMETERS params = WindowedParams();
    GetParam().change(params);
    const HRESULT hr = MakeDevice(params, GetParam().type, GetParam().flags);
    EXPECT_EQ(hr, GetParam().expected);
    // The pointer is set exactly when the call succeeded, so callers may test either one.
    EXPECT_EQ(device != nullptr, SUCCEEDED(hr));
    if (device == nullptr) return;
    D3DVIEWPORT9 vp{};
    ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
    // Compared with lastParams because MakeDevice takes its parameters by value: sizes that
    // CreateDevice fills in do not reach the local `params`.
    EXPECT_EQ(vp.Width, lastParams.BackBufferWidth);
    EXPECT_EQ(vp.Height, lastParams.BackBufferHeight);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    EXPECT_TRUE(SUCCEEDED(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0)));
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

INSTANTIATE_TEST_SUITE_P(All, DeviceCreation, ::testing::ValuesIn(kCreateCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Calls CreateDevice directly, since MakeDevice always passes its own window and valid pointers.
// Each call has one wrong argument, so the refusal can only come from that one.
TEST_F(DeviceTest, CreateDeviceRefusesMissingPointersAndWindows) {
    D3DPRESENT_PARAMETERS params = WindowedParams();
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, kHw, &params, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, kHw, nullptr, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, hwnd, kHw, &params, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, kHw, &params, &device), D3DERR_INVALIDCALL);
    // This handle is not null but names no window, so a check for null alone would let it through.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(0x1234), kHw, &params, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
}

// Buffers the device cannot make are told to whoever listens, with the size
// asked for, at creation and at Reset; buffers it makes are not.
std::vector<std::pair<unsigned, unsigned>> g_refused;

// The list is a global because the observer captures nothing, and it is cleared first so that
// entries from an earlier run in the same process do not count.
TEST_F(DeviceTest, BuffersItCannotMakeAreToldWithTheirSize) {
    g_refused.clear();
    d3d9sw::SetBuffersRefusedObserver([](unsigned w, unsigned h) { g_refused.emplace_back(w, h); });
    D3DPRESENT_PARAMETERS huge = WindowedParams();
    huge.BackBufferWidth = huge.BackBufferHeight = 16384;
    EXPECT_EQ(MakeDevice(huge), D3DERR_OUTOFVIDEOMEMORY);
    // Comparing the whole list also shows that one refused creation is told once, not once per
    // buffer.
    EXPECT_EQ(g_refused, (std::vector<std::pair<unsigned, unsigned>>{{16384, 16384}}));
    ASSERT_EQ(MakeDevice(), D3D_OK);
    EXPECT_EQ(g_refused.size(), 1u) << "a device that was made was told as refused";
    D3DPRESENT_PARAMETERS wide = lastParams;
    // Both sides are within the limit of 16384, but 16384 x 12000 is 196,608,000 pixels, about 786
    // MB at four bytes each, so Reset fails on memory and not on its arguments.
    wide.BackBufferWidth = 16384;
    wide.BackBufferHeight = 12000;
    EXPECT_EQ(device->Reset(&wide), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(g_refused.back(), (std::pair<unsigned, unsigned>{16384, 12000}));
    // Passing null takes the observer away. The creation below is refused like the first, yet the
    // list must stay at two entries: one from creation and one from Reset.
    d3d9sw::SetBuffersRefusedObserver(nullptr);
    EXPECT_EQ(MakeDevice(huge), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(g_refused.size(), 2u) << "told after the observer was taken away";
}

// A zero side means the client area's, and CreateDevice writes the size, format and buffer count
// it settled on back into the caller's parameters.
TEST_F(DeviceTest, ZeroSidesTakeTheClientSizeAsDirect3DDoes) {
    // A size other than the fixture's 320 x 240 shows that the client area is read when the device
    // is made, not when the window was.
    headless::Resize(hwnd, 123, 45);
    D3DPRESENT_PARAMETERS params = WindowedParams(0, 0, D3DFMT_UNKNOWN);
    ASSERT_EQ(MakeDevice(params), D3D_OK);
    EXPECT_EQ(lastParams.BackBufferWidth, 123u);
    EXPECT_EQ(lastParams.BackBufferHeight, 45u);
    EXPECT_EQ(lastParams.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(lastParams.BackBufferCount, 1u);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(headless::LastFrameArgb().width, 123);

    // A minimised window's client area is empty; the device still gets a
    // pixel so frames go on.
    headless::Resize(hwnd, 0, 0, SIZE_MINIMIZED);
    ASSERT_EQ(MakeDevice(WindowedParams(0, 0)), D3D_OK);
    EXPECT_EQ(lastParams.BackBufferWidth, 1u);
    EXPECT_EQ(lastParams.BackBufferHeight, 1u);
}

TEST_F(DeviceTest, FailedAllocationsAreErrorsNotCrashes) {
    // Each pass lets `skip` allocations succeed and fails the one after, so the failure moves step
    // by step through creation. Both outcomes are accepted, because a late enough failure is not
    // reached before the device exists; a refused creation must leave no device, which the live
    // counts in TearDown check for leaks.
    for (int skip = 0; skip < 4; ++skip) {
        // Removes a fault that the pass before did not reach; otherwise it could strike in this
        // pass at the wrong allocation.
        d3d9fault::Clear();
        d3d9fault::FailCalls(d3d9fault::Op::Allocation, 1, skip);
        const HRESULT hr = MakeDevice();
        if (FAILED(hr)) {
            EXPECT_EQ(device, nullptr) << skip;
        } else {
            // The allocation that failed came after creation; the device works.
            EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        }
    }
    d3d9fault::Clear();
    // With nothing skipped the very first allocation fails, so the Direct3D object itself cannot
    // be made and the call returns null.
    d3d9fault::FailCalls(d3d9fault::Op::Allocation, 1);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
}

// Only one scene can be open. The refused second BeginScene neither closes the first nor adds a
// level, so a single EndScene ends it and the next one has nothing to end.
TEST_F(DeviceTest, ScenesNestOnceAndOnlyInOrder) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, ClearFillsColourAndRefusesWhatTheDeviceLacks) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    headless::Pixels frame = headless::LastFrameArgb();
    // Counting all 76,800 pixels shows that a Clear without rectangles covers the whole back
    // buffer.
    EXPECT_EQ(std::count(frame.argb.begin(), frame.argb.end(), 0xFF0000FFu), 320 * 240);

    // Rectangles are clipped to the back buffer.
    const D3DRECT rects[] = {{-10, -10, 2, 3}, {318, 238, 400, 400}};
    ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    frame = headless::LastFrameArgb();
    // The right and bottom edges are exclusive. The first rectangle is cut to x 0..1 and y 0..2, 6
    // pixels; the second to x 318..319 and y 238..239, 4 pixels. That makes 10.
    EXPECT_EQ(std::count(frame.argb.begin(), frame.argb.end(), 0xFFFF0000u), 2 * 3 + 2 * 2);
    EXPECT_EQ(frame.argb[0], 0xFFFF0000u);
    EXPECT_EQ(frame.argb[320 * 240 - 1], 0xFFFF0000u);

    // Refused in turn: no flag at all, a stencil buffer the device does not have, a count without
    // a list, a depth above 1, and a NaN depth. A NaN compares false with both limits, so a check
    // written as z < 0 || z > 1 would accept it.
    EXPECT_EQ(device->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, std::nanf(""), 0), D3DERR_INVALIDCALL);

    D3DPRESENT_PARAMETERS noDepth = WindowedParams();
    noDepth.EnableAutoDepthStencil = FALSE;
    ASSERT_EQ(MakeDevice(noDepth), D3D_OK);
    // The same flag worked above with a depth buffer. Without one it is refused, while clearing
    // the colour still works.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

// Many rectangles in one Clear: more than the device hands the rasterizer at
// once, with empty and off-screen ones between them (skipped, so batches do
// not line up with the caller's list). Every pixel is checked against a
// plain per-pixel test of the clipped rectangles.
struct ManyRectsCase {
    int cells;  // rectangles that cover pixels, one per 40 x 48 cell
};

// GoogleTest finds this overload through the argument's type and uses it in place of a dump of the
// struct's bytes.
void PrintTo(const ManyRectsCase& c, std::ostream* os) { *os << c.cells << " rectangles"; }

class ClearManyRects : public DeviceTest, public ::testing::WithParamInterface<ManyRectsCase> {};

// Clears the buffer to blue, then all the rectangles to red in one call, and compares every pixel
// with what the list says.
TEST_P(ClearManyRects, ClearsEveryOneAndNothingElse) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    std::vector<D3DRECT> rects;
    // Cells run eight to a row, and each rectangle stays inside its own cell except where the last
    // column is stretched. Cell 9 starts at (40, 48), and its insets of 0, 4, 1 and 2 give the
    // rectangle 40, 52, 78, 93.
    for (int i = 0; i < GetParam().cells; ++i) {
        const LONG cx = 40 * (i % 8);
        const LONG cy = 48 * (i / 8);
        // Distinct insets, so a rectangle drawn in another's place shows.
        D3DRECT r{cx + i % 3, cy + i % 5, cx + 39 - i % 4, cy + 47 - i % 7};
        if (i % 8 == 7 && i % 2 == 1) r.x2 = 330;  // reaches past the right edge
        // The extra rectangles make the list longer than the cell count. With 17 cells, empty ones
        // follow cells 3 and 10 and off-screen ones follow cells 4 and 13, so Clear gets 21
        // rectangles.
        rects.push_back(r);
        if (i % 7 == 3) rects.push_back(D3DRECT{5, 5, 5, 9});        // empty
        if (i % 9 == 4) rects.push_back(D3DRECT{400, 10, 500, 20});  // off the buffer
    }
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(static_cast<DWORD>(rects.size()), rects.data(), D3DCLEAR_TARGET, 0xFFFF0000,
                            1.0f, 0),
              D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const headless::Pixels frame = headless::LastFrameArgb();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            // The list is not clipped here: x and y only run over the buffer, which does the same.
            // An empty rectangle holds no pixel, as no x is both at least 5 and below 5.
            const bool inside = std::any_of(rects.begin(), rects.end(), [&](const D3DRECT& r) {
                return x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2;
            });
            const std::uint32_t want = inside ? 0xFFFF0000u : 0xFF0000FFu;
            if (frame.argb[static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)] != want) {
                // Names the first three wrong pixels only, since a misplaced rectangle could
                // otherwise report well over a thousand; the total is checked below.
                if (++wrong <= 3) ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Forty cells fill the buffer, 8 columns of 40 by 5 rows of 48; a further one would start at y
// 240, below the last row.
INSTANTIATE_TEST_SUITE_P(Counts, ClearManyRects,
                         ::testing::Values(ManyRectsCase{1}, ManyRectsCase{16}, ManyRectsCase{17},
                                           ManyRectsCase{32}, ManyRectsCase{40}));

// A window stays with the backend it was made on, and its device must use that one for the display
// format and for presents, whichever backend is installed by then.
TEST_F(DeviceTest, PresentsAndReadsTheDisplayThroughItsWindowsBackend) {
    headless::SetDisplay({1024, 768, 60, win32::PixelFormat::R5G6B5});  // where hwnd lives
    // InstallBackend hands back the backend it replaces. It must be kept alive here, because hwnd
    // still belongs to it.
    std::unique_ptr<win32::Backend> windows = win32::InstallBackend(headless::MakeBackend());
    headless::SetDisplay({800, 600, 60, win32::PixelFormat::X8R8G8B8});  // installed, no window of ours
    ASSERT_EQ(MakeDevice(WindowedParams(0, 0, D3DFMT_UNKNOWN)), D3D_OK);
    EXPECT_EQ(lastParams.BackBufferFormat, D3DFMT_R5G6B5) << "the format of the window's display";
    EXPECT_EQ(lastParams.BackBufferWidth, 320u);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The headless helpers read the installed backend, so the count is 0 here and becomes 1 only
    // once the window's own backend is back in place.
    EXPECT_EQ(headless::PresentCount(), 0u) << "nothing went to the installed backend";
    win32::InstallBackend(std::move(windows));
    EXPECT_EQ(headless::PresentCount(), 1u);
    // Full green is the largest six-bit value, 63, and reads back as 255, so the colour compares
    // exactly although the frame is R5G6B5.
    EXPECT_EQ(headless::LastFrameArgb().argb[0], 0xFF00FF00u);
}

// With no backend installed there is no display to ask, so correct arguments get
// D3DERR_NOTAVAILABLE and not D3DERR_INVALIDCALL.
TEST_F(DeviceTest, TheAdaptersModeNeedsAnInstalledBackend) {
    std::unique_ptr<win32::Backend> kept = win32::InstallBackend(nullptr);
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3DERR_NOTAVAILABLE);
    // A window made before still has its backend, so its device works.
    ASSERT_EQ(MakeDevice(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Must come before the count is read, since PresentCount looks at the installed backend.
    win32::InstallBackend(std::move(kept));
    EXPECT_EQ(headless::PresentCount(), 1u);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
}

TEST_F(DeviceTest, PresentedFramesStayAsTheyWereShown) {
    // The headless backend keeps the presented surface instead of copying it;
    // drawing the next frame must not change what was shown.
    ASSERT_EQ(MakeDevice(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // This holds a pointer to the first frame's pixels, not a copy, so reading through it later
    // shows whether that surface was written again.
    win32::FrameImage shown = headless::LastFrame();
    for (D3DCOLOR c : {0xFFFF0000u, 0xFF00FF00u, 0xFF112233u}) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0), D3D_OK);
        // Read after the next Clear but before its Present. The pointer stays on the first frame,
        // so the second and third rounds also check that the presents in between left it alone.
        EXPECT_EQ(*static_cast<const std::uint32_t*>(shown.pixels), 0xFF0000FFu);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(headless::LastFrameArgb().argb[100], c);
    }
}

TEST_F(DeviceTest, PresentRefusesRectanglesAndDeadWindows) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    const RECT r{0, 0, 10, 10};
    // The rectangle is well formed and inside the back buffer; it is refused because the device
    // presents whole frames only, whether it is given as source or destination.
    EXPECT_EQ(device->Present(&r, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, &r, nullptr, nullptr), D3DERR_INVALIDCALL);
    // Taken while the window still exists, so the comparison shows that the refused Present sent
    // nothing.
    const std::uint64_t presents = headless::PresentCount();
    DestroyWindow(hwnd);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(headless::PresentCount(), presents);
}

TEST_F(DeviceTest, ResetMakesNewBuffersAndDefaultState) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    D3DMATRIX m{};
    // Identity has 1 here, so a 2 that survived the Reset would show below.
    m._11 = 2.0f;
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &m), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);

    D3DPRESENT_PARAMETERS params = WindowedParams(200, 100);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    D3DVIEWPORT9 vp{};
    ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.Width, 200u);
    EXPECT_EQ(vp.Height, 100u);
    D3DMATRIX view{};
    ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &view), D3D_OK);
    EXPECT_EQ(view._11, 1.0f);
    DWORD cull = 0;
    ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(headless::LastFrameArgb().width, 200);

    // A refused reset leaves the device as it was.
    D3DPRESENT_PARAMETERS bad = WindowedParams(1u << 20, 100);
    // A width of 1048576 is far past the limit of 16384. After both refusals the device must still
    // present at 200 wide, which shows that the old buffers were not given up before the new
    // parameters were checked.
    EXPECT_EQ(device->Reset(&bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Reset(nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(headless::LastFrameArgb().width, 200);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // These parameters were accepted above, so the open scene is the only reason to refuse them.
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);  // not inside a scene
    ASSERT_EQ(device->EndScene(), D3D_OK);
}

TEST_F(DeviceTest, ReferenceCountsKeepObjectsAliveUntilTheLastRelease) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // The device holds its Direct3D object.
    EXPECT_EQ(d3d->AddRef(), 3u);
    // One reference is the fixture's and one the device's; AddRef makes three and this Release
    // goes back to two.
    EXPECT_EQ(d3d->Release(), 2u);
    EXPECT_EQ(device->AddRef(), 2u);
    EXPECT_EQ(device->Release(), 1u);

    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, 16), D3D_OK);
    // Gives up the test's own reference. The remaining one belongs to the stream, so setting
    // stream 0 to null below destroys the buffer, and vb must not be used after that.
    EXPECT_EQ(vb->Release(), 1u);  // the stream still holds it
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, 1);
    ASSERT_EQ(device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, 0);

    // Released in the program's order: device first, then the object.
    EXPECT_EQ(device->Release(), 0u);
    // Keeps TearDown from releasing the device a second time. The Direct3D object is still live
    // through the fixture's reference, hence the count of 1 below.
    device = nullptr;
    EXPECT_EQ(d3d9fault::Live().devices, 0);
    EXPECT_EQ(d3d9fault::Live().direct3d, 1);
}

// The depth test's default depends on the creation parameters: on for a device with an automatic
// depth buffer, off for one without.
TEST_F(DeviceTest, StartsWithDirect3DDefaults) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    const std::pair<D3DRENDERSTATETYPE, DWORD> defaults[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},     {D3DRS_ZWRITEENABLE, TRUE},  {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_CULLMODE, D3DCULL_CCW},   {D3DRS_LIGHTING, TRUE},      {D3DRS_AMBIENT, 0},
    };
    for (const auto& [state, value] : defaults) {
        // Not one of the expected values, so a call that returns D3D_OK without writing anything
        // is caught.
        DWORD got = 0xDEAD;
        ASSERT_EQ(device->GetRenderState(state, &got), D3D_OK);
        EXPECT_EQ(got, value) << state;
    }
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
        D3DMATRIX m{};
        ASSERT_EQ(device->GetTransform(t, &m), D3D_OK);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
    }
    D3DPRESENT_PARAMETERS noDepth = WindowedParams();
    noDepth.EnableAutoDepthStencil = FALSE;
    ASSERT_EQ(MakeDevice(noDepth), D3D_OK);
    // The expected value, D3DZB_FALSE, is 0; starting from 0 would hide a call that writes
    // nothing.
    DWORD z = 7;
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &z), D3D_OK);
    EXPECT_EQ(z, static_cast<DWORD>(D3DZB_FALSE));
}

TEST_F(DeviceTest, TransformsReadBackWhatWasSet) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    D3DMATRIX m{};
    // Sixteen different values, from -7.5 to 7.5, so that a transposed or swapped element cannot
    // go unnoticed.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = static_cast<float>(i) - 7.5f;
    m._12 = std::nanf("");  // stored as it is, like any other value
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
        ASSERT_EQ(device->SetTransform(t, &m), D3D_OK);
        D3DMATRIX back{};
        ASSERT_EQ(device->GetTransform(t, &back), D3D_OK);
        // Compared as bytes because a NaN is not equal to itself, so comparing floats would fail
        // even on a perfect copy.
        EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);
    }
    EXPECT_EQ(device->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
    // 5 lies between the projection's 3 and the first texture transform's 16 and names no
    // transform; 999 likewise names no render state.
    EXPECT_EQ(device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(5), &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(999), 0), D3DERR_INVALIDCALL);
}

}  // namespace
