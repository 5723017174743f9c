// An application object driven the way WinMain drives it, one step at a
// time: CD3DBase::Open, the InitResources that Run starts with, then one
// pass of the program's own loop (RunOnce) per step. Input goes in through
// the window layer's Notify* functions, as a backend reports a user's.
// Tear-down is what the end of WinMain does: the window goes (as the close
// button makes it go), the class is unregistered, the object is destroyed.
//
// Several drivers may live side by side (a run under test and a fault-free
// reference), each with its own window; give each its own instance handle,
// as two programs would have, since the class "D3DBase" is registered once
// per instance.
#pragma once

#include <d3d_base.h>
#include <headless.h>
#include <main_frame.h>

#include <cstdint>

namespace testsupport {

inline constexpr std::uint32_t kBlue = 0xFF0000FF;
inline constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// The steps, on any CD3DBase application that the caller owns.
class AppRunner {
public:
    explicit AppRunner(CD3DBase& app, HINSTANCE instance = GetModuleHandleA(nullptr));
    ~AppRunner();
    AppRunner(const AppRunner&) = delete;
    AppRunner& operator=(const AppRunner&) = delete;

    // Open, then InitResources when it worked; Open's result.
    HRESULT Open();
    // One pass of the loop: every queued message, then one frame. Once the
    // loop has seen WM_QUIT it ends for good: the quit is taken off the
    // queue (so another driver's loop does not see it), its code kept, and
    // later calls do nothing. False once the loop has ended.
    bool Pump();
    // Pump; true when the pass presented a frame (on the headless backend).
    bool Frame();

    // Input, queued through the window layer and handled by one pass.
    void Click(int x, int y);
    void Drag(int fromX, int fromY, int toX, int toY);
    void Wheel(int delta);
    void Resize(int width, int height, int sizeType = SIZE_RESTORED);
    void Minimise();
    void Restore();
    void LoseCapture();
    void Close();

    // The same reports without the pass that handles them.
    void QueueMove(int x, int y);
    void QueueButton(int button, bool down, int x, int y);  // 0 left, 1 right
    void QueueWheel(int delta);

    HWND Window() const { return app_.m_hWnd; }
    bool Quit() const { return quit_; }
    int ExitCode() const { return exitCode_; }
    bool Minimised() const { return minimised_; }
    int RestoredWidth() const { return restoredWidth_; }
    int RestoredHeight() const { return restoredHeight_; }

private:
    CD3DBase& app_;
    HINSTANCE instance_;
    bool opened_ = false;
    bool quit_ = false;
    int exitCode_ = 0;
    int mouseX_ = 0;
    int mouseY_ = 0;
    int restoredWidth_ = kD3DBaseClientWidth;
    int restoredHeight_ = kD3DBaseClientHeight;
    bool minimised_ = false;
};

// Holds the application object, made before its runner and gone after it.
template <class App>
struct AppHolder {
    App frame;
};

// An application object of type App (the program's CMainFrame unless
// told) with its runner: what WinMain holds while the program runs.
template <class App = CMainFrame>
class AppDriver : private AppHolder<App>, public AppRunner {
public:
    explicit AppDriver(HINSTANCE instance = GetModuleHandleA(nullptr))
        : AppRunner(AppHolder<App>::frame, instance) {}
    using AppHolder<App>::frame;
};

// The square's colour as an opaque D3DCOLOR, or 0 when it cannot be read.
std::uint32_t SquareColor(const CMainFrame& frame);

// The last frame presented to any window, as 0xFFRRGGBB.
inline headless::Pixels Picture() { return headless::LastFrameArgb(); }

}  // namespace testsupport
