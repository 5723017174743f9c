// CD3DBase: construction, window creation and its failures, the message
// routing to hooks, the loop, the device's fallback chain, the reset after a
// failed present and re-creation on resize; all on the headless backend.
#include "probe_app.h"
#include <case_names.h>

#include <d3d9_faults.h>
#include <headless.h>
#include <win32_backend.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

namespace {

using testsupport::PrintTo;  // cases print as their names

// Drives CD3DBase through a ProbeApp, whose hooks log what the framework calls and whose script
// runs inside each rendered frame. Whole-run tests go through Create, with the script closing the
// window so that the loop ends. Step tests take a window without a device from AttachWindow, make
// the device with InitDirect3D, then call OnSize, RenderFrame or RunOnce directly and destroy the
// window themselves. Failures are armed in d3d9fault before the call that should meet them, and
// results are read from the probe's log and from the d3d9fault and headless counters, which live
// outside the app.
HINSTANCE TestInstance() { return GetModuleHandleA(nullptr); }

class Framework : public ::testing::Test {
protected:

    // The window Open makes, without its device: Direct3DCreate9 is refused
    // once, so Open stops right after the window (hidden, the class still
    // registered) and the test makes the device itself.
    HWND AttachWindow(CD3DBase& app) {
        // The single armed failure is used up by this Open, so a later InitDirect3D on the same
        // app gets its Direct3D object. The caller owns the returned window and has to destroy it
        // while the app is still alive.
        d3d9fault::FailCalls(d3d9fault::Op::Direct3DCreate9, 1);
        EXPECT_EQ(app.Open(TestInstance()), E_FAIL);
        EXPECT_NE(app.m_hWnd, nullptr);
        EXPECT_EQ(app.m_pD3D, nullptr);
        return app.m_hWnd;
    }
};

// Probes by trying to register the same name. A successful attempt means the name was free, and
// the probe's own class is removed again so that asking does not change the answer.
bool ClassIsRegistered() {
    // Registration fails for a name already taken.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = TestInstance();
    wc.lpszClassName = "D3DBase";
    if (RegisterClassA(&wc) == 0) return true;
    UnregisterClassA("D3DBase", TestInstance());
    return false;
}

// Gives the position counted from the start of the log even when the search begins at `from`,
// which must not exceed the log's size. A missing entry gives log.size(), so callers test for
// presence with "less than size".
std::size_t IndexOf(const std::vector<std::string>& log, const std::string& entry, std::size_t from = 0) {
    auto it = std::find(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), entry);
    return static_cast<std::size_t>(std::distance(log.begin(), it));
}

TEST_F(Framework, ConstructionSetsTheDocumentedValues) {
    CD3DBase app;
    EXPECT_EQ(app.m_bWindowed, TRUE);
    EXPECT_EQ(app.m_hWnd, nullptr);
    EXPECT_EQ(app.m_pD3D, nullptr);
    EXPECT_EQ(app.m_pDevice, nullptr);
    EXPECT_EQ(app.m_width, 0);
    EXPECT_EQ(app.m_height, 0);
    const D3DPRESENT_PARAMETERS zero{};
    // Compares the raw bytes, so a field added to the structure is covered without a check of its
    // own.
    EXPECT_EQ(std::memcmp(&app.m_presentParams, &zero, sizeof zero), 0);
    EXPECT_EQ(d3d9fault::Live().direct3d, 0);  // no Direct3D object yet
}

TEST_F(Framework, CreateShowsTheWindowRunsTheLoopAndUnregisters) {
    ProbeApp app;
    // The script closes the window during the third Render, which is why exactly three frames are
    // expected below.
    app.onFrame = CloseAfter(3);
    EXPECT_EQ(app.Create(TestInstance()), D3D_OK);

    EXPECT_EQ(app.m_width, 320);
    EXPECT_EQ(app.m_height, 240);

    // Showing sends the first size: the device and resources are made anew,
    // in hook order, before the loop's own InitResources.
    const auto& log = app.log;
    ASSERT_LT(IndexOf(log, "OnCreate"), log.size());
    // The entries after this one are checked by offset, so an extra hook call logged in between
    // fails the test even if the order is otherwise right.
    const std::size_t size = IndexOf(log, "OnSize 320x240");
    ASSERT_LT(size + 3, log.size());
    EXPECT_EQ(log[size + 1], "ReleaseDevice");
    EXPECT_EQ(log[size + 2], "ReleaseResources");
    EXPECT_EQ(log[size + 3], "InitResources");
    EXPECT_EQ(log[size + 4], "InitResources");  // Run's
    EXPECT_EQ(log[size + 5], "Render");
    EXPECT_EQ(app.frames, 3);
    EXPECT_EQ(log.back(), "OnDestroy");
    EXPECT_FALSE(ClassIsRegistered());
    EXPECT_NE(app.m_pDevice, nullptr);  // held until destruction
}

// One way for creation to fail. `arrange` runs on a constructed app before Create or Open, and
// `windowMade` tells whether the failure comes late enough to leave a window in m_hWnd.
struct CreateFailure {
    const char* name;
    std::function<void(ProbeApp&)> arrange;
    bool windowMade;
};

class CreateFailures : public Framework, public ::testing::WithParamInterface<CreateFailure> {};

// The class outlives Create exactly in the cases that leave a window, so one flag predicts the
// registration and m_hWnd alike. A leftover window must also never have been shown.
TEST_P(CreateFailures, ReturnFailAndStillUnregister) {
    ProbeApp app;
    app.onFrame = CloseAfter(1);
    GetParam().arrange(app);
    EXPECT_EQ(app.Create(TestInstance()), E_FAIL);
    // Unregistering is always tried; as documented, it cannot succeed while the
    // window that failed to get a device still exists.
    EXPECT_EQ(ClassIsRegistered(), GetParam().windowMade);
    // The loop never ran.
    EXPECT_EQ(std::count(app.log.begin(), app.log.end(), "Render"), 0);
    EXPECT_EQ(app.m_hWnd != nullptr, GetParam().windowMade);
    if (app.m_hWnd != nullptr) {
        EXPECT_FALSE(headless::NativeShown(app.m_hWnd));
    }
}

// Shared by both CreateFailures tests, Create's and Open's, so each case has to hold for the two
// of them.
const CreateFailure kCreateFailures[] = {
    {"ClassTaken",
     [](ProbeApp&) {
         // Takes the name first, so the framework's own registration fails. Create's unregister
         // then removes even this class, which is why the case expects the name to be free
         // afterwards.
         WNDCLASSA wc{};
         wc.lpfnWndProc = DefWindowProcA;
         wc.hInstance = TestInstance();
         wc.lpszClassName = "D3DBase";
         ASSERT_NE(RegisterClassA(&wc), 0);
     },
     false},
    {"NoNativeWindow", [](ProbeApp&) { headless::FailNextWindowCreation(); }, false},
    {"OnCreateRefuses", [](ProbeApp& app) { app.createAnswer = FALSE; }, false},
    {"NoDirect3D", [](ProbeApp&) { d3d9fault::FailCalls(d3d9fault::Op::Direct3DCreate9, 1); },
     true},
    {"NoDevice", [](ProbeApp&) { d3d9fault::FailCalls(d3d9fault::Op::CreateDevice, 3); }, true},
};

INSTANTIATE_TEST_SUITE_P(All, CreateFailures, ::testing::ValuesIn(kCreateFailures),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(Framework, WindowProcReachesTheObjectOnlyFromCreateOn) {
    ProbeApp app;
    HWND hwnd = AttachWindow(app);
    ASSERT_FALSE(app.messages.empty());
    // WM_NCCREATE comes before WM_CREATE and goes to the default procedure.
    EXPECT_EQ(app.messages.front(), static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(std::count(app.messages.begin(), app.messages.end(), WM_NCCREATE), 0);
    // The window carries the object's address in its user data, and this is how the window
    // procedure finds the object for later messages.
    EXPECT_EQ(reinterpret_cast<ProbeApp*>(GetWindowLongA(hwnd, GWL_USERDATA)), &app);

    // SendMessageA calls the window procedure before it returns, so the message is already
    // recorded without running a loop.
    SendMessageA(hwnd, WM_USER + 7, 0, 0);
    EXPECT_EQ(app.messages.back(), static_cast<UINT>(WM_USER + 7));
    DestroyWindow(hwnd);
}

TEST_F(Framework, HandleMessageRoutesSizeWithSignedWords) {
    ProbeApp app;
    HWND hwnd = AttachWindow(app);
    ASSERT_EQ(app.InitDirect3D(TRUE, hwnd), D3D_OK);
    app.log.clear();
    // Widths come as signed 16-bit words; a negative one is stored as it is
    // and the device refuses it, leaving no device and no crash.
    app.HandleMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0xFFFF, 100));
    EXPECT_EQ(app.m_width, -1);
    EXPECT_EQ(app.m_height, 100);
    EXPECT_EQ(app.m_pDevice, nullptr);
    EXPECT_FALSE(app.RenderFrame());
    DestroyWindow(hwnd);
}

// `blocked` lists the type and flag pairs that are made to fail, and `attempts` the full sequence
// expected, including the one that succeeds. With both HAL pairs blocked, three attempts are
// expected and the third yields the device.
struct Fallback {
    const char* name;
    std::vector<std::pair<D3DDEVTYPE, DWORD>> blocked;
    std::vector<std::pair<D3DDEVTYPE, DWORD>> attempts;
    bool succeeds;
};

class FallbackChain : public Framework, public ::testing::WithParamInterface<Fallback> {};

// Checks the order and the parameters of every attempt, since a fallback must change only the
// device type and the vertex processing. The size 320x240 comes from the window, not from the
// test.
TEST_P(FallbackChain, TriesHalHardwareThenHalSoftwareThenRefHardware) {
    ProbeApp app;
    HWND hwnd = AttachWindow(app);
    for (const auto& [type, flag] : GetParam().blocked) d3d9fault::FailCreateDevice(type, flag);

    const HRESULT hr = app.InitDirect3D(TRUE, hwnd);
    EXPECT_EQ(SUCCEEDED(hr), GetParam().succeeds);
    EXPECT_EQ(app.m_pDevice != nullptr, GetParam().succeeds);
    EXPECT_NE(app.m_pD3D, nullptr);  // kept even when every attempt fails

    // AttachWindow stops before any device is tried, so this record holds only the attempts of the
    // InitDirect3D call above.
    const auto& made = d3d9fault::CreateDeviceAttempts();
    // Has to be fatal, because the loop below indexes the expected list by the number of attempts
    // made.
    ASSERT_EQ(made.size(), GetParam().attempts.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].type, GetParam().attempts[i].first) << i;
        EXPECT_EQ(made[i].behaviorFlags, GetParam().attempts[i].second) << i;
        EXPECT_EQ(made[i].params.BackBufferWidth, 320u);
        EXPECT_EQ(made[i].params.BackBufferHeight, 240u);
        EXPECT_EQ(made[i].params.BackBufferFormat, D3DFMT_X8R8G8B8);
        EXPECT_EQ(made[i].params.SwapEffect, D3DSWAPEFFECT_DISCARD);
        EXPECT_EQ(made[i].params.EnableAutoDepthStencil, TRUE);
        EXPECT_EQ(made[i].params.AutoDepthStencilFormat, D3DFMT_D16);
        EXPECT_EQ(made[i].params.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_DEFAULT));
        EXPECT_EQ(made[i].params.Windowed, TRUE);
    }
    DestroyWindow(hwnd);
}

constexpr DWORD kHw = D3DCREATE_HARDWARE_VERTEXPROCESSING;
constexpr DWORD kSw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

const Fallback kFallbacks[] = {
    {"FirstWorks", {}, {{D3DDEVTYPE_HAL, kHw}}, true},
    {"NoHardwareVertexProcessing",
     {{D3DDEVTYPE_HAL, kHw}},
     {{D3DDEVTYPE_HAL, kHw}, {D3DDEVTYPE_HAL, kSw}},
     true},
    {"NoHal",
     {{D3DDEVTYPE_HAL, kHw}, {D3DDEVTYPE_HAL, kSw}},
     {{D3DDEVTYPE_HAL, kHw}, {D3DDEVTYPE_HAL, kSw}, {D3DDEVTYPE_REF, kHw}},
     true},
    {"Nothing",
     {{D3DDEVTYPE_HAL, kHw}, {D3DDEVTYPE_HAL, kSw}, {D3DDEVTYPE_REF, kHw}},
     {{D3DDEVTYPE_HAL, kHw}, {D3DDEVTYPE_HAL, kSw}, {D3DDEVTYPE_REF, kHw}},
     false},
};

INSTANTIATE_TEST_SUITE_P(All, FallbackChain, ::testing::ValuesIn(kFallbacks),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(Framework, DesktopFormatBecomesTheBackBufferFormat) {
    // The mode is read while the device is being made, so it has to be set before InitDirect3D.
    headless::SetDisplay({1024, 768, 60, win32::PixelFormat::R5G6B5});
    ProbeApp app;
    HWND hwnd = AttachWindow(app);
    ASSERT_EQ(app.InitDirect3D(TRUE, hwnd), D3D_OK);
    // Looks at the stored parameters rather than at a frame, as these are what later resets reuse.
    EXPECT_EQ(app.m_presentParams.BackBufferFormat, D3DFMT_R5G6B5);
    // An unreadable mode falls back to 32-bit.
    app.ReleaseDevice();
    // The desktop is still 16-bit here, so getting X8R8G8B8 proves that the fallback was used and
    // not the earlier format.
    d3d9fault::FailCalls(d3d9fault::Op::GetAdapterDisplayMode, 1);
    ASSERT_EQ(app.InitDirect3D(TRUE, hwnd), D3D_OK);
    EXPECT_EQ(app.m_presentParams.BackBufferFormat, D3DFMT_X8R8G8B8);
    DestroyWindow(hwnd);
}

TEST_F(Framework, PresentedFrameIsOpaqueBlueEverywhere) {
    ProbeApp app;
    app.onFrame = CloseAfter(2);
    ASSERT_EQ(app.Create(TestInstance()), D3D_OK);
    const headless::Pixels frame = headless::LastFrameArgb();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    // The probe's Render draws nothing, so the colour can only come from the framework's clear. In
    // ARGB order 0xFF0000FF is full alpha and full blue, and all 320 * 240 = 76800 pixels must
    // have it.
    EXPECT_EQ(std::count(frame.argb.begin(), frame.argb.end(), 0xFF0000FFu),
              static_cast<std::ptrdiff_t>(frame.argb.size()));
}

TEST_F(Framework, FailedPresentResetsWithTheParametersOfTheLatestSize) {
    ProbeApp app;
    // The failures are armed inside the Render of frame 3, and a frame is presented after its
    // Render, so the presents of frames 3 and 4 fail and each causes one reset. Frame 5 presents
    // normally before frame 6 closes the window.
    app.onFrame = [](ProbeApp& self, int frame) {
        if (frame == 1) headless::Resize(self.m_hWnd, 500, 300);
        if (frame == 3) d3d9fault::FailCalls(d3d9fault::Op::Present, 2);
        if (frame == 6) headless::Close(self.m_hWnd);
    };
    ASSERT_EQ(app.Create(TestInstance()), D3D_OK);
    const auto& resets = d3d9fault::ResetCalls();
    ASSERT_EQ(resets.size(), 2u);  // one per failed present
    for (const auto& params : resets) {
        EXPECT_EQ(params.BackBufferWidth, 500u);
        EXPECT_EQ(params.BackBufferHeight, 300u);
    }
    // Presenting resumes once the failures stop.
    EXPECT_EQ(headless::LastFrameArgb().width, 500);
}

TEST_F(Framework, MinimiseStoresZeroAndKeepsTheDeviceAndTheFrames) {
    ProbeApp app;
    IDirect3DDevice9* before = nullptr;
    std::size_t attempts = 0;
    std::uint64_t presents = 0;
    // The script captures locals by reference, which holds because Create does not return until
    // the loop has ended.
    app.onFrame = [&](ProbeApp& self, int frame) {
        if (frame == 1) {
            before = self.m_pDevice;
            // The count of attempts backs up the pointer check in frame 2: a device released and
            // made anew could land at the same address, but the count would have grown.
            attempts = d3d9fault::CreateDeviceAttempts().size();
            headless::Resize(self.m_hWnd, 0, 0, SIZE_MINIMIZED);
        }
        if (frame == 2) {
            EXPECT_EQ(self.m_width, 0);
            EXPECT_EQ(self.m_height, 0);
            EXPECT_EQ(self.m_pDevice, before);
            EXPECT_EQ(d3d9fault::CreateDeviceAttempts().size(), attempts);
            // Taken inside Render, before this frame's own present, so frames 2 and 3 can both
            // raise the count by the time frame 4 compares.
            presents = headless::PresentCount();
        }
        if (frame == 4) {
            EXPECT_GT(headless::PresentCount(), presents);
            headless::Close(self.m_hWnd);
        }
    };
    ASSERT_EQ(app.Create(TestInstance()), D3D_OK);
    // Shows that the script ran to its last step, since the checks inside it would otherwise be
    // skipped without a sign.
    EXPECT_EQ(app.frames, 4);
}

TEST_F(Framework, ResizeRecreatesTheDeviceWithTheNewBackBufferSize) {
    ProbeApp app;
    app.onFrame = [](ProbeApp& self, int frame) {
        if (frame == 1) headless::Resize(self.m_hWnd, 641, 361);
        if (frame == 3) headless::Close(self.m_hWnd);
    };
    ASSERT_EQ(app.Create(TestInstance()), D3D_OK);
    EXPECT_EQ(app.m_presentParams.BackBufferWidth, 641u);
    EXPECT_EQ(app.m_presentParams.BackBufferHeight, 361u);
    const headless::Pixels frame = headless::LastFrameArgb();
    EXPECT_EQ(frame.width, 641);
    EXPECT_EQ(frame.height, 361);
    D3DVIEWPORT9 viewport{};
    // No test code sets a viewport, so its size shows the new device's default, which covers the
    // whole back buffer.
    ASSERT_EQ(app.m_pDevice->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 641u);
    EXPECT_EQ(viewport.Height, 361u);
    // One Direct3D object and one device after all the re-creation.
    EXPECT_EQ(d3d9fault::Live().devices, 1);
    EXPECT_EQ(d3d9fault::Live().direct3d, 1);
}

TEST_F(Framework, WithoutADeviceFramesAreSkippedAndTheNextResizeTriesAgain) {
    ProbeApp app;
    HWND hwnd = AttachWindow(app);
    ASSERT_EQ(app.InitDirect3D(TRUE, hwnd), D3D_OK);

    // All three attempts of the chain must fail, or the resize would end with a fallback device.
    d3d9fault::FailCalls(d3d9fault::Op::CreateDevice, 3);
    app.OnSize(hwnd, SIZE_RESTORED, 400, 300);
    EXPECT_EQ(app.m_pDevice, nullptr);
    const std::uint64_t presents = headless::PresentCount();
    EXPECT_FALSE(app.RenderFrame());
    EXPECT_EQ(headless::PresentCount(), presents);

    // Repeats the same size on purpose: a missing device has to be retried even when width and
    // height have not changed.
    app.OnSize(hwnd, SIZE_RESTORED, 400, 300);
    ASSERT_NE(app.m_pDevice, nullptr);
    EXPECT_TRUE(app.RenderFrame());
    EXPECT_EQ(headless::LastFrameArgb().width, 400);
    DestroyWindow(hwnd);
}

// A call that fails once within a frame. `rendersScene` is true when the failure comes after
// Render and EndScene, and false when it stops the frame before them.
struct FrameFailure {
    const char* name;
    d3d9fault::Op op;
    bool rendersScene;
};

class FrameFailures : public Framework, public ::testing::WithParamInterface<FrameFailure> {};

TEST_P(FrameFailures, SkipTheRestOfTheFrame) {
    ProbeApp app;
    HWND hwnd = AttachWindow(app);
    ASSERT_EQ(app.InitDirect3D(TRUE, hwnd), D3D_OK);
    const std::uint64_t presents = headless::PresentCount();
    // The counter runs on across calls, so the test compares the difference: one EndScene for a
    // failed Present, none for a failed Clear or BeginScene.
    const std::uint64_t endScenes = d3d9fault::Calls(d3d9fault::Op::EndScene);
    d3d9fault::FailCalls(GetParam().op, 1);

    EXPECT_FALSE(app.RenderFrame());
    EXPECT_EQ(headless::PresentCount(), presents);
    EXPECT_EQ(app.frames, GetParam().rendersScene ? 1 : 0);
    EXPECT_EQ(d3d9fault::Calls(d3d9fault::Op::EndScene) - endScenes, GetParam().rendersScene ? 1u : 0u);
    // Only a failed Present leads to a reset; the other failures just drop the frame.
    EXPECT_EQ(d3d9fault::ResetCalls().size(), GetParam().op == d3d9fault::Op::Present ? 1u : 0u);

    // The next frame goes through.
    EXPECT_TRUE(app.RenderFrame());
    EXPECT_EQ(headless::PresentCount(), presents + 1);
    DestroyWindow(hwnd);
}

const FrameFailure kFrameFailures[] = {
    {"Clear", d3d9fault::Op::Clear, false},
    {"BeginScene", d3d9fault::Op::BeginScene, false},
    {"Present", d3d9fault::Op::Present, true},
};

INSTANTIATE_TEST_SUITE_P(All, FrameFailures, ::testing::ValuesIn(kFrameFailures),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Open is Create without the loop and without the unregister: on every
// failure the class it registered stays, so Create's unregister is the only
// one, and nothing is drawn.
TEST_P(CreateFailures, OpenFailsTheSameWayAndLeavesTheClassRegistered) {
    ProbeApp app;
    GetParam().arrange(app);
    EXPECT_EQ(app.Open(TestInstance()), E_FAIL);
    EXPECT_TRUE(ClassIsRegistered());
    EXPECT_EQ(app.m_hWnd != nullptr, GetParam().windowMade);
    if (app.m_hWnd != nullptr) {
        EXPECT_FALSE(headless::NativeShown(app.m_hWnd));
    }
    EXPECT_EQ(std::count(app.log.begin(), app.log.end(), "Render"), 0);
}

// Counterpart of the Create test: the window is shown and has its device, but no frame was drawn
// and the class is left for someone else to unregister.
TEST_F(Framework, OpenShowsTheWindowWithADeviceAndStopsBeforeTheLoop) {
    ProbeApp app;
    EXPECT_EQ(app.Open(TestInstance()), D3D_OK);
    ASSERT_NE(app.m_hWnd, nullptr);
    EXPECT_TRUE(headless::NativeShown(app.m_hWnd));
    EXPECT_NE(app.m_pDevice, nullptr);
    EXPECT_TRUE(ClassIsRegistered());
    EXPECT_EQ(std::count(app.log.begin(), app.log.end(), "Render"), 0);
    // Only the first size's re-creation made resources; Run makes its own.
    EXPECT_EQ(std::count(app.log.begin(), app.log.end(), "InitResources"), 1);
    DestroyWindow(app.m_hWnd);
}

// One pass handles what is queued, then draws once; a quit stops the pass
// where it stands, reports its code and stays on the queue for the caller.
TEST_F(Framework, RunOnceDispatchesThenDrawsAndStopsAtAQuitLeftOnTheQueue) {
    ProbeApp app;
    HWND hwnd = AttachWindow(app);
    ASSERT_EQ(app.InitDirect3D(TRUE, hwnd), D3D_OK);
    // A value no quit here uses, so the check after the first pass shows that RunOnce leaves the
    // code alone when it meets no quit.
    int code = -1;
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    EXPECT_TRUE(app.RunOnce(&code));
    EXPECT_EQ(app.messages.back(), static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(app.frames, 1);
    EXPECT_EQ(code, -1);

    // One message goes before the quit and one after it. The pass must deliver the first, stop at
    // the quit with code 7, and leave the second undelivered.
    PostMessageA(hwnd, WM_USER + 2, 0, 0);
    PostQuitMessage(7);
    PostMessageA(hwnd, WM_USER + 3, 0, 0);
    EXPECT_FALSE(app.RunOnce(&code));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(app.messages.back(), static_cast<UINT>(WM_USER + 2));
    EXPECT_EQ(app.frames, 1);  // no frame in a pass that met the quit
    MSG msg{};
    // PM_NOREMOVE keeps the quit on the queue; removing it here would break the second pass
    // checked below.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    // Seen again by the next pass, as the loop would see it.
    code = -1;
    EXPECT_FALSE(app.RunOnce(&code));
    EXPECT_EQ(code, 7);
    DestroyWindow(hwnd);
}

// Runs without a window or a device, so InitResources must cope with a null device. The quit is
// met before the first frame, so the log holds no Render.
TEST_F(Framework, RunReturnsTheQuitCode) {
    ProbeApp app;
    PostQuitMessage(7);
    EXPECT_EQ(app.Run(), 7);
    EXPECT_EQ(app.log, std::vector<std::string>{"InitResources"});
}

TEST_F(Framework, ClosingTheWindowEndsTheLoopWithZero) {
    ProbeApp app;
    HWND hwnd = AttachWindow(app);
    ASSERT_EQ(app.InitDirect3D(TRUE, hwnd), D3D_OK);
    app.onFrame = CloseAfter(2);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Framework, DestructorReleasesDeviceAndDirect3D) {
    {
        ProbeApp app;
        HWND hwnd = AttachWindow(app);
        ASSERT_EQ(app.InitDirect3D(TRUE, hwnd), D3D_OK);
        EXPECT_EQ(d3d9fault::Live().devices, 1);
        EXPECT_EQ(d3d9fault::Live().direct3d, 1);
        DestroyWindow(hwnd);
    }
    EXPECT_EQ(d3d9fault::Live().devices, 0);
    EXPECT_EQ(d3d9fault::Live().direct3d, 0);
}

}  // namespace
