/*
 * Steps a CD3DBase application one loop pass at a time and feeds it input through the window
 * layer's notifications. The Queue functions only report input; the other input functions also
 * call Pump, so one pass handles what they reported. Pump does nothing before a successful Open or
 * after the loop has quit. The last mouse position and window size are kept here because wheel
 * reports and Restore need them.
 */
#include <app_driver.h>

#include <win32_backend.h>

namespace testsupport {

AppRunner::AppRunner(CD3DBase& app, HINSTANCE instance) : app_(app), instance_(instance) {}

AppRunner::~AppRunner() {
    // As the close button ends the program: the window goes, its
    // WM_DESTROY posts the quit, and the loop would stop at that quit.
    HWND hwnd = app_.m_hWnd;
    if (hwnd != nullptr && IsWindow(hwnd)) DestroyWindow(hwnd);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    // This comes after DestroyWindow because a class cannot be unregistered while a window of it
    // exists.
    UnregisterClassA(kD3DBaseClassName, instance_);
}

HRESULT AppRunner::Open() {
    const HRESULT hr = app_.Open(instance_);
    opened_ = SUCCEEDED(hr);
    if (opened_) app_.InitResources();  // what Run does before its first pass
    return hr;
}

bool AppRunner::Pump() {
    if (quit_ || !opened_) return false;
    if (app_.RunOnce(&exitCode_)) return true;
    quit_ = true;
    MSG msg{};
    PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    return false;
}

bool AppRunner::Frame() {
    // The counter is not tied to one window, so a present to any window during the pass counts.
    const std::uint64_t before = headless::PresentCount();
    Pump();
    return headless::PresentCount() != before;
}

void AppRunner::QueueMove(int x, int y) {
    mouseX_ = x;
    mouseY_ = y;
    win32::NotifyMouseMove(Window(), x, y);
}

void AppRunner::QueueButton(int button, bool down, int x, int y) {
    mouseX_ = x;
    mouseY_ = y;
    win32::NotifyMouseButton(Window(), button, down, x, y);
}

void AppRunner::QueueWheel(int delta) { win32::NotifyMouseWheel(Window(), delta, mouseX_, mouseY_); }

void AppRunner::Click(int x, int y) {
    QueueButton(0, true, x, y);
    QueueButton(0, false, x, y);
    Pump();
}

void AppRunner::Drag(int fromX, int fromY, int toX, int toY) {
    QueueButton(1, true, fromX, fromY);
    Pump();
    // The midpoint rounds in integers: 10 to 21 gives 15. Each report gets its own pass, so the
    // program handles two separate moves between press and release.
    QueueMove((fromX + toX) / 2, (fromY + toY) / 2);
    Pump();
    QueueMove(toX, toY);
    Pump();
    QueueButton(1, false, toX, toY);
    Pump();
}

void AppRunner::Wheel(int delta) {
    QueueWheel(delta);
    Pump();
}

void AppRunner::Resize(int width, int height, int sizeType) {
    restoredWidth_ = width;
    restoredHeight_ = height;
    minimised_ = false;
    win32::NotifyResize(Window(), sizeType, width, height);
    Pump();
}

void AppRunner::Minimise() {
    // The restored size is left alone although 0 by 0 is reported, so Restore can return to it.
    minimised_ = true;
    win32::NotifyResize(Window(), SIZE_MINIMIZED, 0, 0);
    Pump();
}

void AppRunner::Restore() { Resize(restoredWidth_, restoredHeight_); }

void AppRunner::LoseCapture() {
    win32::NotifyCaptureLost(Window());
    Pump();
}

void AppRunner::Close() {
    win32::NotifyCloseRequest(Window());
    Pump();
}

std::uint32_t SquareColor(const CMainFrame& frame) {
    std::array<RectangleVertex, kRectangleVertexCount> vertices{};
    if (frame.m_pRectangle == nullptr || !frame.m_pRectangle->ReadVertices(&vertices)) return 0;
    // Forcing the alpha keeps a black square (0xFF000000) distinct from the 0 that means failure.
    return 0xFF000000u | vertices[0].diffuse;
}

}  // namespace testsupport
