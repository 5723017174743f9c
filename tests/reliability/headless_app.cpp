/*
 * Drives one application window from a test, step by step. Open builds window, device and
 * resources in that order, and the input methods hand an event to the headless backend and then
 * call Pump, so queued messages are dispatched before they return. Resize and Minimise also record
 * the requested state, which Restore and Mirror rely on. The free functions at the end serve long
 * runs.
 */
#include "headless_app.h"

#include <support/app_window.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace reliability {

HeadlessApp::~HeadlessApp() {
    // The window may already be gone through a dispatched message, hence IsWindow. The frame
    // member is still alive here, since members are destroyed after this body.
    if (hwnd != nullptr && IsWindow(hwnd)) DestroyWindow(hwnd);
}

bool HeadlessApp::Open() {
    if (testsupport::CreateAppWindow(frame) == nullptr) {
        error_ = "no window";
        return false;
    }
    // Stored before the device is made, so the destructor still removes the window when a later
    // step fails.
    hwnd = frame.m_hWnd;
    if (FAILED(frame.InitDirect3D(TRUE, hwnd))) {
        error_ = "no device";
        return false;
    }
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    frame.InitResources();
    // Success is judged by the two pointers, not by a result of InitResources.
    if (frame.m_pDevice == nullptr || frame.m_pRectangle == nullptr) {
        error_ = "no resources";
        return false;
    }
    return true;
}

void HeadlessApp::Pump() {
    MSG msg{};
    // Peeking first keeps GetMessageA from blocking on an empty queue and lets WM_QUIT be handled
    // apart. Messages behind a quit stay queued for the next Pump.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
            return;
        }
        GetMessageA(&msg, nullptr, 0, 0);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool HeadlessApp::Frame() {
    Pump();
    return frame.RenderFrame() != FALSE;
}

headless::Pixels HeadlessApp::Picture() { return headless::LastFrameArgb(); }

void HeadlessApp::Click(int x, int y) {
    headless::LeftDown(hwnd, x, y);
    headless::LeftUp(hwnd, x, y);
    Pump();
}

void HeadlessApp::Drag(int fromX, int fromY, int toX, int toY) {
    headless::RightDown(hwnd, fromX, fromY);
    Pump();
    // Going through the midpoint gives two separately dispatched moves: (100,100) to (200,140)
    // passes (150,120).
    headless::MouseMove(hwnd, (fromX + toX) / 2, (fromY + toY) / 2);
    Pump();
    headless::MouseMove(hwnd, toX, toY);
    Pump();
    headless::RightUp(hwnd, toX, toY);
    Pump();
}

void HeadlessApp::Wheel(int delta) {
    headless::Wheel(hwnd, delta);
    Pump();
}

void HeadlessApp::Resize(int width, int height) {
    restoredWidth_ = width;
    restoredHeight_ = height;
    minimised_ = false;
    headless::Resize(hwnd, width, height);
    Pump();
}

void HeadlessApp::Minimise() {
    minimised_ = true;
    headless::Resize(hwnd, 0, 0, SIZE_MINIMIZED);
    Pump();
}

void HeadlessApp::Restore() { Resize(restoredWidth_, restoredHeight_); }

std::uint32_t HeadlessApp::SquareColor() {
    CPrimitiveRectangle* rectangle = frame.m_pRectangle;
    if (rectangle == nullptr || rectangle->m_pVertexBuffer == nullptr) return 0;
    void* data = nullptr;
    if (FAILED(rectangle->m_pVertexBuffer->Lock(0, 0, &data, 0))) return 0;
    // Forcing alpha keeps even black (0xFF000000) distinct from the 0 that means unreadable. Only
    // the first vertex is read.
    const std::uint32_t color = 0xFF000000u | static_cast<const RectangleVertex*>(data)->diffuse;
    rectangle->m_pVertexBuffer->Unlock();
    return color;
}

void HeadlessApp::Mirror(HeadlessApp& other) {
    if (other.minimised_) {
        // Resize clears minimised_, so it has to come before Minimise. If state and size already
        // match, no size message is sent.
        if (!minimised_ || restoredWidth_ != other.restoredWidth_ || restoredHeight_ != other.restoredHeight_) {
            Resize(other.restoredWidth_, other.restoredHeight_);
            Minimise();
        }
    } else if (minimised_ || restoredWidth_ != other.restoredWidth_ || restoredHeight_ != other.restoredHeight_) {
        Resize(other.restoredWidth_, other.restoredHeight_);
    }
    frame.m_eye = other.frame.m_eye;
    frame.m_lookAt = other.frame.m_lookAt;
    frame.m_up = other.frame.m_up;
    frame.m_angle = other.frame.m_angle;
    frame.m_distance = other.frame.m_distance;
    const std::uint32_t color = other.SquareColor();
    // An unreadable colour leaves this square as it is. Otherwise red and blue swap: 0xFF112233
    // becomes 0x00332211.
    if (color != 0 && frame.m_pRectangle != nullptr) {
        // SetColor takes red in the low byte.
        const DWORD rgb = ((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16);
        frame.m_pRectangle->SetColor(rgb);
    }
}

long long Scaled(const char* variable, long long quick) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return quick;
    char* end = nullptr;
    const long long n = std::strtoll(value, &end, 10);
    // The whole text must be a positive number: "500" gives 500, while "500x", "0" and "-3" give
    // quick.
    return end != nullptr && *end == '\0' && n > 0 ? n : quick;
}

long long ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    long long size = 0, resident = -1;
    // The second field counts resident pages, so 1000 pages of 4096 bytes give 4096000. Failure
    // gives -1.
    if (std::fscanf(f, "%lld %lld", &size, &resident) != 2) resident = -1;
    std::fclose(f);
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

bool MemoryInstrumented() {
    if (std::getenv("QUORVALENE_MEMCHECK") != nullptr) return true;
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace reliability
