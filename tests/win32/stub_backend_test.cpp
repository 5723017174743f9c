// The backend to copy works as a backend: the window layer makes and
// destroys its windows, a device presents through it, it refuses what it
// cannot read, and the display face's wait sees the program's own queue.
#include <d3d9.h>
#include <stub_backend.h>
#include <win32_backend.h>
#include <win32_testing.h>
#include <windows.h>

#include <d3d9_present_params.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr char kClass[] = "StubWindow";

// Gives each test a freshly reset window layer with the stub installed as its backend and one
// window class registered. The backend goes in before any window is made, so the windows the tests
// create belong to it.
class StubBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32::ResetForTesting();
        win32::InstallBackend(stub::MakeBackend());
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = kClass;
        // RegisterClassA returns 0 on failure. A fatal failure in SetUp keeps the test body from
        // running, so no test goes on without its class.
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override { win32::ResetForTesting(); }

    // The style has no WS_VISIBLE, so the window starts hidden and a test that wants it on screen
    // calls ShowWindow itself. 320 by 240 is the outer size, frame included.
    static HWND MakeWindow() {
        return CreateWindowExA(0, kClass, "stub", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                               nullptr, nullptr);
    }
};

TEST_F(StubBackendTest, ADevicePresentsThroughItUntilItsWindowIsGone) {
    const HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    // Checked first because the presents below say nothing about the stub if another backend made
    // this window.
    ASSERT_STREQ(win32::BackendOf(hwnd)->Name(), "stub");
    ShowWindow(hwnd, SW_SHOWNORMAL);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    D3DPRESENT_PARAMETERS params = d3d9testing::WindowedParams(64, 48);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd,
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device),
              D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK) << "an unchanged frame";
    // The window goes while the device is still held, so the next Present has a live device but no
    // target and must report an error.
    DestroyWindow(hwnd);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    device->Release();
    d3d->Release();
}

TEST_F(StubBackendTest, RefusesFramesItCannotRead) {
    const HWND hwnd = MakeWindow();
    const HWND other = MakeWindow();
    ASSERT_NE(other, nullptr);
    std::vector<std::uint32_t> pixels(8 * 4);
    // 8 pixels of 4 bytes make a row of 32 bytes, the smallest pitch that holds it. The copies
    // made below point into the same vector.
    const win32::FrameImage good{pixels.data(), 8, 4, 32, win32::PixelFormat::X8R8G8B8, nullptr, {}, {}};
    win32::DisplayFace* display = win32::DisplayOf(hwnd);
    ASSERT_NE(display, nullptr);
    // The unaltered frame has to be accepted first; only then does each refusal below come from
    // the one thing changed in its case.
    EXPECT_TRUE(display->Present(hwnd, good));
    struct Case {
        const char* what;
        HWND to;
        win32::FrameImage frame;
    };
    win32::FrameImage noPixels = good, noWidth = good, shortPitch = good, unknown = good;
    noPixels.pixels = nullptr;
    noWidth.width = 0;
    shortPitch.pitchBytes = 31;
    unknown.format = win32::PixelFormat::Unknown;
    // Keeps a handle that was once valid, which is a different case from the null one at the end
    // of the list.
    DestroyWindow(other);
    for (const Case& c : {Case{"no pixels", hwnd, noPixels}, Case{"no width", hwnd, noWidth},
                          Case{"a pitch short of a row", hwnd, shortPitch},
                          Case{"an unknown format", hwnd, unknown}, Case{"a destroyed window", other, good},
                          Case{"no window", nullptr, good}}) {
        EXPECT_FALSE(display->Present(c.to, c.frame)) << c.what;
    }
}

TEST_F(StubBackendTest, TheWaitForInputSeesTheProgramsQueue) {
    const HWND hwnd = MakeWindow();
    win32::DisplayFace* display = win32::DisplayOf(hwnd);
    ASSERT_NE(display, nullptr);
    MSG drain;
    // Making the window may already have queued messages. Any left over would end the first wait
    // below, so the queue is emptied for all of the thread's windows.
    while (PeekMessageA(&drain, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_FALSE(display->WaitForInput(0)) << "nothing queued, nothing can arrive";
    EXPECT_FALSE(display->WaitForInput(1'000'000)) << "a millisecond passes without input";
    PostMessageA(hwnd, WM_USER, 0, 0);
    EXPECT_TRUE(display->WaitForInput(0)) << "a posted message is input for the program";
    // The wait before this one only looked and removed nothing, so the same message is still
    // there. If it were gone, this call could block forever.
    EXPECT_TRUE(display->WaitForInput(-1)) << "and ends a wait without limit at once";
}

}  // namespace
