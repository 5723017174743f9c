// The process's message queue, the reports backends make (turned into mouse,
// size, capture and close messages) and mouse capture.
#include "window_state.h"

#include <algorithm>
#include <chrono>

namespace win32::detail {

DWORD MessageTime() {
    // steady_clock counts from boot on Linux, like the documented tick count, and
    // wraps the same way once cut to 32 bits.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cut keeps the low 32 bits, which wrap after 2^32 ms, about 49.7 days, so the gap between
    // two stamps must be taken in unsigned 32-bit arithmetic.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Stamps the message with the current time and the last remembered mouse position. Mouse reports
// must therefore call RememberMouse first, or pt would lag one report behind lParam. The handle is
// not checked here; callers do that.
void Enqueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    State& st = Get();
    st.queue.push_back(MSG{hwnd, msg, wParam, lParam, MessageTime(), st.lastMouse});
}

// The other messages keep their order. A null handle would match thread messages too, including a
// pending WM_QUIT.
void DropMessagesFor(HWND hwnd) {
    auto& queue = Get().queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                queue.end());
}

}  // namespace win32::detail

using namespace win32::detail;

namespace {

// GetMessageA and WaitMessage hand the backend one wait without limit: it
// returns with the next event (input, a size, a close, a signal, the display
// lost), so an idle program is never woken for nothing.
constexpr int kUntilAnEvent = -1;

// As a window filter, -1 selects messages that belong to no window, while a null filter takes
// those and every window's.
const HWND kOnlyThreadMessages = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

int ClampShort(long long v) { return static_cast<int>(std::clamp<long long>(v, -32768, 32767)); }

// Negative coordinates survive the packing: x = -5 becomes the low word 0xFFFB, which GET_X_LPARAM
// reads back as -5. Clamping first makes 40000 arrive as 32767 instead of wrapping to a negative
// number.
LPARAM PackPoint(int x, int y) { return MAKELPARAM(ClampShort(x), ClampShort(y)); }

// WM_QUIT is queued with a null hwnd, so a caller that filters on one particular window does not
// get it; it stays queued for a call with a null or -1 filter.
bool Matches(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax) {
    // WM_QUIT is handed out whatever range the caller asked for.
    if (m.message == WM_QUIT && (hwnd == nullptr || hwnd == kOnlyThreadMessages)) return true;
    if (hwnd == kOnlyThreadMessages) {
        if (m.hwnd != nullptr) return false;
    } else if (hwnd != nullptr && m.hwnd != hwnd) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) return true;
    return m.message >= filterMin && m.message <= filterMax;
}

bool ValidFilter(HWND hwnd) {
    return hwnd == nullptr || hwnd == kOnlyThreadMessages || LookUp(hwnd) != nullptr;
}

// Copies the first matching message out; removes it when asked.
bool Take(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
    auto& queue = Get().queue;
    // The search runs from the oldest message, so messages the filter skips stay queued in their
    // order for a later call.
    auto it = std::find_if(queue.begin(), queue.end(), [&](const MSG& m) {
        return Matches(m, hwnd, filterMin, filterMax);
    });
    if (it == queue.end()) return false;
    *msg = *it;
    if (remove) queue.erase(it);
    return true;
}

// The queue is the thread's, not a window's: it takes events from the
// installed backend. With none installed there is nothing to pump and nothing
// to wait for.
void PumpInstalled(int timeoutMs) {
    if (win32::Backend* backend = win32::InstalledBackend()) backend->PumpEvents(timeoutMs);
}

// No installed backend counts as unable to wait, which ends the loops in GetMessageA and
// WaitMessage instead of letting them spin.
bool CanWait() {
    const win32::Backend* backend = win32::InstalledBackend();
    return backend != nullptr && backend->CanWaitForEvents();
}

void RememberMouse(int x, int y) { Get().lastMouse = POINT{ClampShort(x), ClampShort(y)}; }

}  // namespace

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (msg == nullptr) return FALSE;
    // Pumping comes before the filter check, so new events are queued even when the call then
    // returns FALSE, and also under PM_NOREMOVE.
    PumpInstalled(0);
    if (!ValidFilter(hwnd)) return FALSE;
    return Take(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) return -1;
    PumpInstalled(0);
    for (;;) {
        if (!ValidFilter(hwnd)) break;
        if (Take(msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? 0 : 1;
        if (!CanWait()) break;
        PumpInstalled(kUntilAnEvent);
    }
    *msg = MSG{};
    msg->message = WM_NULL;
    return -1;
}

BOOL WaitMessage() {
    PumpInstalled(0);
    while (Get().queue.empty()) {
        if (!CanWait()) return FALSE;
        PumpInstalled(kUntilAnEvent);
    }
    return TRUE;
}

BOOL TranslateMessage(const MSG* /*msg*/) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (msg == nullptr || msg->hwnd == nullptr) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd != nullptr && LookUp(hwnd) == nullptr) return FALSE;
    Enqueue(hwnd, msg, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallProc(hwnd, msg, wParam, lParam);
}

// WM_QUIT joins the end of the queue, so an unfiltered loop handles what was queued earlier first.
// The exit code comes back in the message's wParam.
void PostQuitMessage(int exitCode) {
    Enqueue(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

// Null is returned both for a window that cannot take the capture and when nobody held it before;
// GetCapture tells the two apart.
HWND SetCapture(HWND hwnd) {
    if (LookUpLive(hwnd) == nullptr) return nullptr;
    State& st = Get();
    const HWND previous = st.capture;
    if (previous == hwnd) return previous;
    // The new owner is recorded before any call out, so the old window's WM_CAPTURECHANGED handler
    // already sees it through GetCapture. The old native grab is released before the new one is
    // made.
    st.capture = hwnd;
    if (win32::Backend* before = win32::BackendOf(previous)) before->SetNativeCapture(previous, false);
    if (win32::Backend* backend = win32::BackendOf(hwnd)) backend->SetNativeCapture(hwnd, true);
    if (previous != nullptr) CallProc(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return previous;
}

BOOL ReleaseCapture() {
    State& st = Get();
    const HWND previous = st.capture;
    if (previous != nullptr) {
        // Cleared before the message is sent: a handler that calls ReleaseCapture again finds no
        // owner, so it neither recurses nor sends a second WM_CAPTURECHANGED.
        st.capture = nullptr;
        if (win32::Backend* backend = win32::BackendOf(previous)) backend->SetNativeCapture(previous, false);
        CallProc(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND GetCapture() { return Get().capture; }

namespace win32 {

bool MessageWaiting(UINT filterMin, UINT filterMax) {
    const auto& queue = Get().queue;
    return std::any_of(queue.begin(), queue.end(), [&](const MSG& m) {
        return Matches(m, nullptr, filterMin, filterMax);
    });
}

namespace {

ReportObserver* g_observer = nullptr;

void Observe(const Report& report) {
    if (g_observer != nullptr) g_observer->OnReport(report);
}

}  // namespace

void SetReportObserver(ReportObserver* observer) { g_observer = observer; }

void NotifyMouseMove(HWND hwnd, int x, int y) {
    Observe({.kind = Report::Kind::MouseMove, .hwnd = hwnd, .x = x, .y = y});
    if (LookUpLive(hwnd) == nullptr) return;
    RememberMouse(x, y);
    State& st = Get();
    const LPARAM where = PackPoint(x, y);
    // Only the newest of consecutive moves is kept, as documented.
    if (!st.queue.empty()) {
        MSG& tail = st.queue.back();
        // Only the tail is merged, so a move, a button press and another move stay three messages
        // and the press keeps its place in the path.
        if (tail.hwnd == hwnd && tail.message == WM_MOUSEMOVE) {
            tail = MSG{hwnd, WM_MOUSEMOVE, st.buttons, where, MessageTime(), st.lastMouse};
            return;
        }
    }
    Enqueue(hwnd, WM_MOUSEMOVE, st.buttons, where);
}

void NotifyMouseButton(HWND hwnd, int button, bool down, int x, int y) {
    Observe({.kind = Report::Kind::MouseButton, .hwnd = hwnd, .x = x, .y = y, .button = button,
             .down = down});
    struct ButtonMessages {
        WPARAM flag;
        UINT downMsg;
        UINT upMsg;
    };
    static constexpr ButtonMessages kButtons[] = {
        {MK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP},
        {MK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP},
        {MK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP},
    };
    if (button < 0 || button >= static_cast<int>(std::size(kButtons))) return;
    const ButtonMessages& b = kButtons[button];
    // The button state is the mouse's, not the window's: track it even when
    // the report names a window that is gone.
    State& st = Get();
    // The flags are updated before the message is built, so a press includes its own button and a
    // release does not: with right held, pressing left sends 0x0003 and releasing it sends 0x0002.
    st.buttons = down ? (st.buttons | b.flag) : (st.buttons & ~b.flag);
    if (LookUpLive(hwnd) == nullptr) return;
    RememberMouse(x, y);
    Enqueue(hwnd, down ? b.downMsg : b.upMsg, st.buttons, PackPoint(x, y));
}

void NotifyMouseWheel(HWND hwnd, int delta, int x, int y) {
    Observe({.kind = Report::Kind::MouseWheel, .hwnd = hwnd, .x = x, .y = y, .delta = delta});
    if (LookUpLive(hwnd) == nullptr) return;
    RememberMouse(x, y);
    State& st = Get();
    // The delta travels in the high word as a signed 16-bit value: -120 is packed as 0xFF88 and
    // GET_WHEEL_DELTA_WPARAM gives -120 again.
    Enqueue(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(st.buttons, ClampShort(delta)), PackPoint(x, y));
}

void NotifyResize(HWND hwnd, int sizeType, int width, int height) {
    Observe({.kind = Report::Kind::Resize, .hwnd = hwnd, .sizeType = sizeType, .width = width,
             .height = height});
    Window* window = LookUpLive(hwnd);
    if (window == nullptr) return;
    if (sizeType != SIZE_MINIMIZED && sizeType != SIZE_MAXIMIZED) sizeType = SIZE_RESTORED;
    // Minimising leaves the stored client size as it was; only the message carries 0 x 0.
    if (sizeType == SIZE_MINIMIZED) {
        window->minimized = true;
    } else {
        window->minimized = false;
        window->clientWidth = std::clamp(width, 0, kMaxClientSize);
        window->clientHeight = std::clamp(height, 0, kMaxClientSize);
    }
    window->sizeSent = true;
    const WPARAM type = static_cast<WPARAM>(sizeType);
    const LPARAM size = window->minimized ? MAKELPARAM(0, 0)
                                          : MAKELPARAM(window->clientWidth, window->clientHeight);
    // A resize storm must not pile up: the pending WM_SIZE takes the news.
    State& st = Get();
    // The whole queue is searched, not just the tail as for moves. The pending message keeps its
    // place but takes the newest size: reports of 800 x 600 and then 810 x 600 leave one WM_SIZE
    // with 810 x 600, which may now come ahead of input reported before the second.
    for (MSG& m : st.queue) {
        if (m.hwnd == hwnd && m.message == WM_SIZE) {
            m.wParam = type;
            m.lParam = size;
            m.time = MessageTime();
            return;
        }
    }
    Enqueue(hwnd, WM_SIZE, type, size);
}

// Unlike ReleaseCapture, this queues WM_CAPTURECHANGED, because a backend reports while pumping
// and no window procedure may run there. GetCapture thus returns null before the program handles
// the message. A report for a window that no longer holds the capture is dropped.
void NotifyCaptureLost(HWND hwnd) {
    Observe({.kind = Report::Kind::CaptureLost, .hwnd = hwnd});
    State& st = Get();
    if (hwnd == nullptr || st.capture != hwnd) return;
    st.capture = nullptr;
    Enqueue(hwnd, WM_CAPTURECHANGED, 0, 0);
}

// Only queues the request; the window stays until the program acts on WM_CLOSE. Repeated requests
// are not merged.
void NotifyCloseRequest(HWND hwnd) {
    Observe({.kind = Report::Kind::CloseRequest, .hwnd = hwnd});
    if (LookUpLive(hwnd) == nullptr) return;
    Enqueue(hwnd, WM_CLOSE, 0, 0);
}

}  // namespace win32
