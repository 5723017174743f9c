// The window layer's process-wide state, shared by the files that implement
// windows (user32.cpp) and the queue (message_queue.cpp). Not for callers.
//
// Re-entrancy rule: a window procedure may destroy any window, so nothing
// here keeps a Window* or a queue iterator across a call to a procedure;
// look the window up again by its handle afterwards.
#pragma once

#include <win32_backend.h>
#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace win32::detail {

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    HINSTANCE instance = nullptr;
    WNDPROC proc = nullptr;
};

struct Window {
    ATOM classAtom = 0;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    HWND parent = nullptr;
    Backend* backend = nullptr;  // the one that made the native window; null once it was destroyed
    int clientWidth = 0;  // the restored size; a minimised window reports 0 x 0
    int clientHeight = 0;
    bool minimized = false;
    bool visible = false;
    bool sizeSent = false;   // has had a WM_SIZE (sent or queued)
    bool destroying = false; // inside DestroyWindow: no new input, no second destroy
    UINT dpi = USER_DEFAULT_SCREEN_DPI;  // the screen's scale where the window is (NotifyDpi)
};

// Classes are per instance and their names compare without case, as the API documents.
using ClassKey = std::pair<std::uintptr_t, std::string>;

struct State {
    std::unique_ptr<Backend> backend;
    std::unordered_map<std::uintptr_t, Window> windows;
    std::map<ClassKey, WindowClass> classes;
    std::deque<MSG> queue;
    HWND capture = nullptr;
    WPARAM buttons = 0;  // MK_ flags of the mouse buttons held
    POINT lastMouse{};   // client coordinates of the last mouse report
    std::uintptr_t nextHandle = 0x10100;
    ATOM nextAtom = 0xC000;
    DWORD lastError = 0;
};

State& Get();

// The window behind a handle, or null for NULL, the desktop, a destroyed or a
// made-up handle.
Window* LookUp(HWND hwnd);
// As LookUp, but also null while the window is being destroyed.
Window* LookUpLive(HWND hwnd);

// Calls the window's current procedure; 0 when the handle is not a window.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Milliseconds on a monotonic clock, as MSG::time carries them.
DWORD MessageTime();
void Enqueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void DropMessagesFor(HWND hwnd);

// The largest client size the layer keeps; mouse coordinates beyond it could
// not be packed into a message anyway.
constexpr int kMaxClientSize = 32767;

}  // namespace win32::detail
