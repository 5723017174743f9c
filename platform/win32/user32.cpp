// Window classes, windows, their data slots and the few stock resources the
// program asks for. The queue, input and capture live in message_queue.cpp.
#include "window_state.h"

#include "testing/win32_testing.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <vector>

namespace win32::detail {

State& Get() {
    // Never destroyed: when the display connection breaks, Xlib ends the
    // process with exit(), and a backend torn down from exit's destructors
    // would call back into the broken connection and spin there for ever.
    static State* const state = new State;
    return *state;
}


namespace {

// Has no entry in the window table, so LookUp refuses it and the calls that accept the desktop
// (IsWindow, GetClientRect, a parent in CreateWindowExA) test for it by value.
const HWND kDesktop = reinterpret_cast<HWND>(std::uintptr_t{0x10010});

}  // namespace

// The pointer goes stale once the window's entry is erased, which a window procedure can cause
// through DestroyWindow. After a CallProc, look the handle up again instead of reusing the
// pointer.
Window* LookUp(HWND hwnd) {
    if (hwnd == nullptr || hwnd == kDesktop) return nullptr;
    auto& windows = Get().windows;
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == windows.end() ? nullptr : &it->second;
}

// A window inside Destroy is still in the table so its last messages can reach it, but it must not
// be shown or become a parent; callers that care about that use this lookup.
Window* LookUpLive(HWND hwnd) {
    Window* window = LookUp(hwnd);
    return window != nullptr && !window->destroying ? window : nullptr;
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* window = LookUp(hwnd);
    if (window == nullptr) return 0;
    // Read afresh for each message, so a procedure set through GWL_WNDPROC gets the next one, and
    // copied out because the call itself may erase the window.
    WNDPROC proc = window->proc;
    if (proc == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    return proc(hwnd, msg, wParam, lParam);
}

}  // namespace win32::detail

using namespace win32::detail;

namespace {

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
const HCURSOR kArrowCursor = reinterpret_cast<HCURSOR>(std::uintptr_t{0x10003});
const HBRUSH kWhiteBrush = reinterpret_cast<HBRUSH>(std::uintptr_t{0x1900010});
const HBRUSH kBlackBrush = reinterpret_cast<HBRUSH>(std::uintptr_t{0x1900014});

// Frame metrics of a plausible desktop theme. AdjustWindowRect adds them and
// CreateWindowExA takes the same ones off, so a client size survives the trip.
constexpr int kSizingBorder = 8;
constexpr int kFixedBorder = 3;
constexpr int kThinBorder = 1;
constexpr int kCaptionHeight = 23;
constexpr int kMenuHeight = 20;

constexpr int kDefaultClientWidth = 640;
constexpr int kDefaultClientHeight = 480;

struct Frame {
    int left, top, right, bottom;
};

// The thickness on each side. For a sizing border with caption and menu that is 8 left, right and
// below, and 8 + 23 + 20 = 51 on top, so a 640x480 client makes a 656x539 window.
Frame FrameOf(DWORD style, bool menu) {
    int border = 0;
    // The widest border wins. WS_CAPTION includes the WS_DLGFRAME bit, so a captioned window
    // without a sizing border gets the fixed one.
    if (style & WS_THICKFRAME) {
        border = kSizingBorder;
    } else if (style & WS_DLGFRAME) {
        border = kFixedBorder;
    } else if (style & WS_BORDER) {
        border = kThinBorder;
    }
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; testing for either alone would give a
    // plain bordered window a title bar.
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
    // For a child window the menu argument is its control id, not a menu, so it adds no height.
    const int menuBar = menu && !(style & WS_CHILD) ? kMenuHeight : 0;
    return {border, border + caption + menuBar, border, border};
}

// Callers compute in long long and narrow here, so an edge already at the limit of LONG stays
// there instead of wrapping to the other end.
LONG Saturate(long long v) {
    return static_cast<LONG>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// A window narrower than its own frame gets an empty client: 10 wide less two 8-pixel borders is
// -6, which becomes 0.
int ClampClient(long long v) {
    return static_cast<int>(std::clamp<long long>(v, 0, kMaxClientSize));
}

// Names below 0x10000 are atoms (MAKEINTATOM), not pointers.
bool IsAtomName(LPCSTR name) { return reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF; }

// A null instance and kModule give the same key, so a class registered with one is found with the
// other.
std::uintptr_t InstanceKey(HINSTANCE instance) {
    return reinterpret_cast<std::uintptr_t>(instance != nullptr ? instance : kModule);
}

std::string FoldCase(LPCSTR name) {
    std::string folded(name);
    // std::tolower is undefined for negative values, which a plain char above 0x7F can be; hence
    // the cast through unsigned char.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Takes a name or the atom RegisterClassA returned; either way the instance must match too. The
// result points into the class table and is good only while that class stays registered.
const WindowClass* FindClass(LPCSTR name, HINSTANCE instance) {
    if (name == nullptr) return nullptr;
    State& st = Get();
    if (IsAtomName(name)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
        for (const auto& [key, cls] : st.classes) {
            if (cls.atom == atom && key.first == InstanceKey(instance)) return &cls;
        }
        return nullptr;
    }
    auto it = st.classes.find({InstanceKey(instance), FoldCase(name)});
    return it == st.classes.end() ? nullptr : &it->second;
}

// Steps through the atoms from 0xC000 to 0xFFFF and wraps round, passing over those still held by
// a class. The 0x4000 tries cover that range once; 0 means all are taken.
ATOM AllocateAtom(State& st) {
    for (int tries = 0; tries < 0x4000; ++tries) {
        const ATOM atom = st.nextAtom;
        st.nextAtom = atom == 0xFFFF ? ATOM{0xC000} : static_cast<ATOM>(atom + 1);
        bool used = false;
        for (const auto& entry : st.classes) used = used || entry.second.atom == atom;
        if (!used) return atom;
    }
    return 0;
}

// Tears a window down. `sendDestroy` is false only when WM_NCCREATE refused
// the window, which the documented order follows with WM_NCDESTROY alone.
BOOL Destroy(HWND hwnd, bool sendDestroy) {
    Window* window = LookUp(hwnd);
    if (window == nullptr || window->destroying) return FALSE;
    // Set before any message goes out, so a DestroyWindow on the same handle from inside
    // WM_DESTROY returns FALSE instead of starting the teardown again.
    window->destroying = true;
    State& st = Get();
    if (st.capture == hwnd) ReleaseCapture();
    if (sendDestroy) CallProc(hwnd, WM_DESTROY, 0, 0);

    // Handles are gathered first because destroying a child erases it from the table being walked.
    // This comes after WM_DESTROY, so children that handler made or destroyed are accounted for.
    std::vector<HWND> children;
    for (const auto& [id, w] : st.windows) {
        if (w.parent == hwnd) children.push_back(reinterpret_cast<HWND>(id));
    }
    // A child's handler may already have destroyed a sibling in this list; Destroy then finds no
    // window and returns FALSE.
    for (HWND child : children) Destroy(child, true);

    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    if (win32::Backend* backend = win32::BackendOf(hwnd)) backend->DestroyNativeWindow(hwnd);
    // Follows the last message to the window, so anything its handlers posted to it during the
    // teardown is dropped as well.
    DropMessagesFor(hwnd);
    // A handler may have taken the capture again since the release above; it must not stay with a
    // handle about to disappear.
    if (st.capture == hwnd) st.capture = nullptr;
    st.windows.erase(reinterpret_cast<std::uintptr_t>(hwnd));
    return TRUE;
}

void SendSize(HWND hwnd, WPARAM sizeType) {
    Window* window = LookUp(hwnd);
    if (window == nullptr) return;
    // Marked before the call, so a ShowWindow made from the WM_SIZE handler does not count this as
    // a first showing and send the size again.
    window->sizeSent = true;
    const bool minimized = sizeType == SIZE_MINIMIZED;
    const int width = minimized ? 0 : window->clientWidth;
    const int height = minimized ? 0 : window->clientHeight;
    // Width goes in the low 16 bits and height in the high 16: 640x480 is sent as 0x01E00280.
    CallProc(hwnd, WM_SIZE, sizeType, MAKELPARAM(width, height));
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* wndClass) {
    if (wndClass == nullptr || wndClass->lpfnWndProc == nullptr) return 0;
    LPCSTR name = wndClass->lpszClassName;
    if (name == nullptr || IsAtomName(name) || name[0] == '\0') return 0;
    State& st = Get();
    ClassKey key{InstanceKey(wndClass->hInstance), FoldCase(name)};
    // The key is folded, so "Main" and "MAIN" under one instance are the same class and the second
    // registration fails.
    if (st.classes.count(key) != 0) return 0;
    const ATOM atom = AllocateAtom(st);
    if (atom == 0) return 0;
    st.classes.emplace(std::move(key), WindowClass{atom, name, wndClass->hInstance, wndClass->lpfnWndProc});
    return atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    const WindowClass* cls = FindClass(className, instance);
    if (cls == nullptr) return FALSE;
    State& st = Get();
    // Windows refer to their class by atom. Refusing while one is left, even one being destroyed,
    // keeps that atom from being handed to another class under it.
    for (const auto& entry : st.windows) {
        if (entry.second.classAtom == cls->atom) return FALSE;
    }
    // The class may have been found by atom or by name, so its entry is located by address. The
    // erase ends the life of both cls and the iterator, hence the break.
    for (auto it = st.classes.begin(); it != st.classes.end(); ++it) {
        if (&it->second == cls) {
            st.classes.erase(it);
            break;
        }
    }
    return TRUE;
}

// Order matters here: the window enters the table, gets its native side, then receives WM_NCCREATE
// and WM_CREATE, and is shown last. Each procedure call may destroy it, so the handle is checked
// after each one, and a null return leaves no window behind.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    const WindowClass* cls = FindClass(className, instance);
    if (cls == nullptr) return nullptr;
    if (parent != nullptr && parent != kDesktop && LookUpLive(parent) == nullptr) return nullptr;
    State& st = Get();
    win32::Backend* backend = st.backend.get();
    if (backend == nullptr) {
        std::fprintf(stderr, "CreateWindowExA: no window backend installed; call win32::InstallBackend first\n");
        st.lastError = ERROR_NOT_READY;
        return nullptr;
    }

    const Frame frame = FrameOf(style, menu != nullptr);
    int clientWidth = kDefaultClientWidth;
    int clientHeight = kDefaultClientHeight;
    // A default width makes the height default too, whatever was passed; a default height alone
    // keeps the width asked for.
    if (width != CW_USEDEFAULT) {
        clientWidth = ClampClient(static_cast<long long>(width) - frame.left - frame.right);
        if (height != CW_USEDEFAULT) {
            clientHeight = ClampClient(static_cast<long long>(height) - frame.top - frame.bottom);
        }
    }

    const std::uintptr_t id = st.nextHandle;
    // The counter moves on even if creation fails below, and ResetForTesting leaves it alone, so a
    // stale handle does not come to name a newer window.
    st.nextHandle += 4;
    HWND hwnd = reinterpret_cast<HWND>(id);
    Window window;
    window.classAtom = cls->atom;
    window.proc = cls->proc;
    window.parent = parent;
    window.clientWidth = clientWidth;
    window.clientHeight = clientHeight;
    window.backend = backend;
    // Entered before the backend and the procedure are called, since CallProc and the lookups only
    // know windows in the table.
    st.windows.emplace(id, window);

    const char* title = windowName != nullptr ? windowName : "";
    // No message has been sent yet, so a failure here just removes the entry, without
    // WM_NCDESTROY.
    if (!backend->CreateNativeWindow(hwnd, title, clientWidth, clientHeight)) {
        st.windows.erase(id);
        return nullptr;
    }

    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    // Built from the client size after clamping and defaults, so it can differ from the arguments:
    // a width of 10 with sizing borders is reported as 16.
    cs.cx = clientWidth + frame.left + frame.right;
    cs.cy = clientHeight + frame.top + frame.bottom;
    cs.x = x == CW_USEDEFAULT ? 0 : x;
    cs.y = y == CW_USEDEFAULT ? 0 : y;
    // The window is not visible during creation; ShowWindow below does that once WM_CREATE has
    // accepted it.
    cs.style = static_cast<LONG>(style & ~static_cast<DWORD>(WS_VISIBLE));
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;

    const LRESULT accepted = CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs));
    if (LookUpLive(hwnd) == nullptr) return nullptr;
    if (!accepted) {
        Destroy(hwnd, false);
        return nullptr;
    }
    const LRESULT created = CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    if (LookUpLive(hwnd) == nullptr) return nullptr;
    // Only -1 refuses here, while WM_NCCREATE refuses with 0. The window has seen WM_CREATE by
    // now, so it is also sent WM_DESTROY.
    if (created == -1) {
        Destroy(hwnd, true);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return LookUpLive(hwnd) != nullptr ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) { return Destroy(hwnd, true); }

BOOL IsWindow(HWND hwnd) { return hwnd == kDesktop || LookUp(hwnd) != nullptr; }

// Returns whether the window was visible before, not whether the call worked. WM_SIZE goes out
// when the minimized state changes or no size has been sent yet, so showing a window twice sends
// it once.
BOOL ShowWindow(HWND hwnd, int cmdShow) {
    Window* window = LookUpLive(hwnd);
    if (window == nullptr) return FALSE;
    // Taken before the state changes below; the backend and the WM_SIZE handler run before the
    // return and could change the window or erase it.
    const BOOL wasVisible = window->visible ? TRUE : FALSE;
    const bool wasMinimized = window->minimized;
    const bool hadSize = window->sizeSent;
    // A window whose backend was destroyed keeps its state but shows nothing.
    auto showNative = [&](int command) {
        if (window->backend != nullptr) window->backend->ShowNativeWindow(hwnd, command);
    };

    switch (cmdShow) {
        case SW_HIDE:
            window->visible = false;
            showNative(cmdShow);
            return wasVisible;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE:
            window->visible = true;
            window->minimized = true;
            showNative(cmdShow);
            if (!wasMinimized || !hadSize) SendSize(hwnd, SIZE_MINIMIZED);
            return wasVisible;
        case SW_SHOWNORMAL:
        case SW_SHOWMAXIMIZED:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            window->visible = true;
            window->minimized = false;
            showNative(cmdShow);
            if (wasMinimized || !hadSize) SendSize(hwnd, SIZE_RESTORED);
            return wasVisible;
        // Unlike SW_RESTORE, these leave a minimized window minimized.
        case SW_SHOW:
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA:
            window->visible = true;
            showNative(cmdShow);
            if (!hadSize) SendSize(hwnd, wasMinimized ? SIZE_MINIMIZED : SIZE_RESTORED);
            return wasVisible;
        default:
            return FALSE;
    }
}

// Sends no WM_PAINT; it only tells whether the window is there and not being destroyed.
BOOL UpdateWindow(HWND hwnd) { return LookUpLive(hwnd) != nullptr ? TRUE : FALSE; }

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (rect == nullptr) return FALSE;
    if (hwnd == kDesktop) {
        // The desktop belongs to no window, so its size comes from the backend installed now;
        // other handles give their stored client size.
        const win32::Backend* backend = win32::InstalledBackend();
        if (backend == nullptr) return FALSE;
        const win32::DisplayInfo display = backend->Display();
        *rect = RECT{0, 0, display.width, display.height};
        return TRUE;
    }
    int width = 0;
    int height = 0;
    if (!win32::ClientSize(hwnd, &width, &height)) return FALSE;
    *rect = RECT{0, 0, width, height};
    return TRUE;
}

HWND GetDesktopWindow() { return kDesktop; }

// The inverse of the subtraction in CreateWindowExA. With a sizing border, a caption and no menu,
// {100, 100, 740, 580} becomes {92, 69, 748, 588}.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    if (rect == nullptr) return FALSE;
    const Frame frame = FrameOf(style, menu != FALSE);
    rect->left = Saturate(static_cast<long long>(rect->left) - frame.left);
    rect->top = Saturate(static_cast<long long>(rect->top) - frame.top);
    rect->right = Saturate(static_cast<long long>(rect->right) + frame.right);
    rect->bottom = Saturate(static_cast<long long>(rect->bottom) + frame.bottom);
    return TRUE;
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (rect == nullptr) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_NCCREATE:
            // CreateWindowExA destroys a window whose WM_NCCREATE returns 0, so procedures that
            // pass the message on depend on this value.
            return TRUE;
        default:
            return 0;
    }
}

// Returns the value replaced, so 0 can mean an unknown window, an unsupported index or a slot that
// held 0. It works during teardown too, when a WM_NCDESTROY handler may want to clear its data.
LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value) {
    Window* window = LookUp(hwnd);
    if (window == nullptr) return 0;
    switch (index) {
        case GWL_USERDATA:
            return std::exchange(window->userData, value);
        case GWL_WNDPROC:
            // The old procedure goes back to the caller, which needs it to pass messages on.
            // Storing null is allowed: CallProc then uses DefWindowProcA.
            return reinterpret_cast<LONG_PTR>(
                std::exchange(window->proc, reinterpret_cast<WNDPROC>(value)));
        default:
            return 0;
    }
}

LONG_PTR GetWindowLongA(HWND hwnd, int index) {
    const Window* window = LookUp(hwnd);
    if (window == nullptr) return 0;
    switch (index) {
        case GWL_USERDATA:
            return window->userData;
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(window->proc);
        default:
            return 0;
    }
}

HMODULE GetModuleHandleA(LPCSTR moduleName) { return moduleName == nullptr ? kModule : nullptr; }

DWORD GetLastError() { return Get().lastError; }

void SetLastError(DWORD error) { Get().lastError = error; }

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
    // IDC_ARROW is a small integer in pointer form, so it is compared by value and never read as a
    // string.
    return instance == nullptr && cursorName == IDC_ARROW ? kArrowCursor : nullptr;
}

HGDIOBJ GetStockObject(int object) {
    switch (object) {
        case WHITE_BRUSH:
            return kWhiteBrush;
        case BLACK_BRUSH:
            return kBlackBrush;
        default:
            return nullptr;
    }
}

namespace win32 {

// Hands the previous backend to the caller. Windows keep pointing at the one that made them, so
// they work on while the caller holds it; letting it go runs ~Backend, which clears those
// pointers.
std::unique_ptr<Backend> InstallBackend(std::unique_ptr<Backend> backend) {
    return std::exchange(Get().backend, std::move(backend));
}

Backend::~Backend() {
    // Windows this backend made outlive it without a native side.
    for (auto& entry : Get().windows) {
        if (entry.second.backend == this) entry.second.backend = nullptr;
    }
}

Backend* InstalledBackend() { return Get().backend.get(); }

// The backend that made the window, which need not be the installed one; null for an unknown
// window, the desktop, or a window whose backend is gone.
Backend* BackendOf(HWND hwnd) {
    const Window* window = LookUp(hwnd);
    return window != nullptr ? window->backend : nullptr;
}

DisplayFace* DisplayOf(HWND hwnd) { return BackendOf(hwnd); }
DisplayFace* InstalledDisplay() { return InstalledBackend(); }

// Either pointer may be null. A minimized window reports 0x0, but its stored size is kept for when
// it is restored.
bool ClientSize(HWND hwnd, int* width, int* height) {
    const Window* window = LookUp(hwnd);
    if (window == nullptr) return false;
    if (width != nullptr) *width = window->minimized ? 0 : window->clientWidth;
    if (height != nullptr) *height = window->minimized ? 0 : window->clientHeight;
    return true;
}

// Sends no WM_DESTROY or WM_NCDESTROY, so procedures do not run. The handle and atom counters
// carry on from where they were.
void ResetForTesting() {
    State& st = Get();
    for (const auto& [id, window] : st.windows) {
        if (window.backend != nullptr) window.backend->DestroyNativeWindow(reinterpret_cast<HWND>(id));
    }
    st.windows.clear();
    st.classes.clear();
    st.queue.clear();
    st.capture = nullptr;
    st.buttons = 0;
    st.lastMouse = POINT{};
    st.lastError = ERROR_SUCCESS;
}

}  // namespace win32
