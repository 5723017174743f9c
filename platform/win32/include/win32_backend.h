// The narrow interface between the window layer (user32.cpp: classes,
// windows, the queue, capture) and what actually shows a window. A backend
// has two faces: the window face, which the window layer calls (create,
// show, capture, pump), and the display face, which the device calls
// (present, visibility, the display's mode and refresh, who paces, the wait
// for input). The device sees only the display face.
//
// A backend never calls a window procedure itself, nor PeekMessageA or
// GetMessageA (they pump the installed backend, i.e. itself). It reports
// what happened through the Notify* functions below, which turn events into
// the messages a program written against windows.h expects and queue or send
// them; MessageWaiting tells it whether the program has handled them.
//
// The backends:
//   sdl2      sdl/ (a file per job), sdl_backend.h: real windows on X11 or
//             Wayland, for the program (app/main_linux.cpp).
//   web       backend_web.cpp (+ backend_web.js), web_backend.h: the page's
//             canvas, for the browser build (app/main_web.cpp).
//   headless  backend_headless.cpp, headless.h: windows without a display;
//             tests and tools drive it and read its frames back.
//   stub      backend_stub.cpp, stub_backend.h: the shortest complete
//             backend, to copy when adding one; only its test links it.
// And the wrappers, which derive from ForwardingBackend (forwarding_backend.h)
// and override only what they watch: the session recorder
// (app/session_recorder.cpp), the replay tool's (tools/replay/
// replay_backend.h), the measuring programs' (bench/) and test backends.
//
// Adding a backend: copy backend_stub.cpp and stub_backend.h (a header that
// offers MakeBackend()); implement the pure virtuals below and those
// defaults that do not fit (CanWaitForEvents and WaitForEvent for a display
// whose events come by themselves, LastError when a window can be refused,
// NativeWindowVisible when a window can be hidden); report input with
// Notify* from PumpEvents only; read frames with the helpers in
// frame_pixels.h; keep Present's answer to its contract; add it to this list
// and to platform/win32/CMakeLists.txt as a library of its own, so only the
// program that needs it links it. Watching or changing another backend's
// calls is a wrapper, not a backend: derive from ForwardingBackend.
// docs/backends.md says the same at more length.
#pragma once

#include <present_pacing.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win32 {

// Pixel layouts a backend can show. 32-bit pixels are 0x??RRGGBB in native
// byte order; 16-bit pixels are 5:6:5 red, green, blue. frame_pixels.h reads
// them (bytes per pixel, 5:6:5 widened, damage cut to the frame).
enum class PixelFormat { Unknown, X8R8G8B8, A8R8G8B8, R5G6B5 };

// Which part of a frame may differ from the frame presented to the same
// window just before it, in frame pixels. A backend whose window still
// shows that earlier frame may send only these rectangles; any backend may
// ignore them and show the whole frame.
struct FrameDamage {
    static constexpr int kMaxRects = 4;
    bool known = false;  // false: anything may differ
    int rectCount = 0;   // known and 0: the frame is the one shown before
    RECT rects[kMaxRects]{};
};

// One presented frame. `keepAlive` owns the pixels; a backend may hold on to
// it (the headless backend does, so a frame costs no copy) and must not write
// through `pixels`.
struct FrameImage {
    const void* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t pitchBytes = 0;
    PixelFormat format = PixelFormat::X8R8G8B8;
    std::shared_ptr<const void> keepAlive;
    FrameDamage damage;
    // Set when the pixels hold the frame only inside the damage (the rest
    // of the buffer went back to the system while the program was idle):
    // a backend that reads more calls it first, and all of it is there.
    std::function<void()> completeWhole;
};

struct DisplayInfo {
    int width = 0;
    int height = 0;
    int refreshHz = 0;  // 0: unknown
    PixelFormat format = PixelFormat::Unknown;
};

// The rate presents are paced to when the display reports none
// (present_pacing.h).
using pacing::kFallbackRefreshHz;

// Who paces a present to the display's refresh.
enum class PresentPacing {
    None,     // nobody: presents return at once (headless: tests and tools run flat out)
    Device,   // the device, through DisplayFace::WaitForInput (a real screen under SDL)
    Backend,  // the backend's own Present (the page waits for the browser's animation frame)
};

// The window face: what the window layer (user32.cpp, message_queue.cpp)
// asks of a backend.
class WindowFace {
public:
    virtual ~WindowFace() = default;
    virtual const char* Name() const = 0;

    // Makes the native window for `hwnd`, hidden, with the given client size.
    // Returns false when no native window can be made.
    virtual bool CreateNativeWindow(HWND hwnd, const char* title, int clientWidth,
                                    int clientHeight) = 0;
    // Why the last CreateNativeWindow failed, in one line; empty when it
    // succeeded or the backend cannot tell.
    virtual std::string LastError() const { return {}; }
    virtual void DestroyNativeWindow(HWND hwnd) = 0;
    virtual void ShowNativeWindow(HWND hwnd, int cmdShow) = 0;
    // Grabs or releases the mouse so moves outside the window still arrive.
    virtual void SetNativeCapture(HWND hwnd, bool captured) = 0;

    // Turns pending native events into Notify* calls. Waits at most
    // `timeoutMs` for a first event when none is pending (0: do not wait;
    // negative: for as long as it takes).
    virtual void PumpEvents(int timeoutMs) = 0;
    // True when events can arrive while the program waits (a real display).
    // False for a backend whose events come only from the program's own calls,
    // such as the headless one: GetMessageA must not wait on it.
    virtual bool CanWaitForEvents() const { return false; }
};

// The display face: what the device (platform/d3d9) asks of a backend, and
// all it sees of one: frames shown, whether a window can be seen, the
// display's mode and refresh, who paces, and the wait for input.
class DisplayFace {
public:
    virtual ~DisplayFace() = default;

    // Shows a frame in the client area, stretched when the sizes differ.
    // True once the backend has taken the frame: it is on screen, or held
    // where the next present or a repaint sends it from. The device then
    // describes the next frame's damage relative to this one, so a backend
    // whose send to the display failed keeps the frame, answers true and
    // sends all of it next time; it never answers false for that. False only
    // when the frame was not taken: a window this backend did not make, a
    // frame it cannot read (no pixels, no size, a short pitch, an unknown
    // format) or nowhere to put it. The device's Present then fails with
    // D3DERR_INVALIDCALL and the program resets the device, so false must
    // not stand for a passing fault.
    virtual bool Present(HWND hwnd, const FrameImage& frame) = 0;
    // False while nothing of the window can be seen (minimised, unmapped):
    // a device then skips drawing and presenting, and the first present
    // after the window shows again sends the whole frame.
    virtual bool NativeWindowVisible(HWND /*hwnd*/) { return true; }

    virtual DisplayInfo Display() const = 0;
    virtual PresentPacing Pacing() const = 0;
    // True when Present calls FrameImage::completeWhole before it reads any
    // pixel outside the damage: the device may then give its back buffer's
    // memory back while idle, as the window keeps the picture.
    virtual bool CompletesPartialFrames() const { return false; }

    // --- Waiting inside a paced present (present_pacing.h has the rule). ---
    // Waits until input is waiting for the program (a message in its queue,
    // or anything the next PumpEvents would report: input, a size, an
    // expose, a close) or `timeoutNs` has passed, whichever comes first, and
    // leaves it where it is. 0 only looks; < 0 has no limit, except on a
    // backend whose events come only from the program's own calls, which
    // could never end it: that sleeps a while instead. True when input
    // is waiting; false only once the timeout is over, so the caller takes
    // false to mean its deadline has come.
    virtual bool WaitForInput(std::int64_t timeoutNs) = 0;
};

// A backend serves both faces. It implements the native wait (WaitForEvent);
// the queue is the window layer's, so WaitForInput looks there first.
class Backend : public WindowFace, public DisplayFace {
public:
    // Windows it made that are still alive lose their native side.
    ~Backend() override;

    bool WaitForInput(std::int64_t timeoutNs) final;

    // Waits until an event is pending (anything the next PumpEvents would
    // report) or `timeoutNs` has passed (< 0: no limit), whichever comes
    // first, and leaves the event for PumpEvents. True when one is pending;
    // false only once the timeout is over. The default, for a backend whose
    // events come only from the program's own calls, sleeps out the timeout
    // (a while, for no limit).
    virtual bool WaitForEvent(std::int64_t timeoutNs);
};

// Installs the backend every later window uses; returns the previous one.
// Nothing is installed at start: the program installs SDL, tests and tools
// install headless. Without one, CreateWindowExA fails (GetLastError() ==
// ERROR_NOT_READY, one line on stderr) and the queue has nothing to pump.
// Each window keeps the backend that made it, also after another one is
// installed, for as long as that backend lives; once it is destroyed its
// windows show and present nothing.
std::unique_ptr<Backend> InstallBackend(std::unique_ptr<Backend> backend);

// The backend that made `hwnd`: everything done to a window goes through it.
// Null for NULL, the desktop, a destroyed or made-up handle, and a window
// whose backend was destroyed.
Backend* BackendOf(HWND hwnd);

// The installed backend, or null. For what belongs to no window: the
// desktop's display mode, the thread's event pump.
Backend* InstalledBackend();

// The same two as the device sees them: only their display face.
DisplayFace* DisplayOf(HWND hwnd);
DisplayFace* InstalledDisplay();

// --- Reports from a backend. -------------------------------------------------
// Client coordinates are clamped to the signed 16-bit range before packing.

void NotifyMouseMove(HWND hwnd, int x, int y);
// button: 0 left, 1 right, 2 middle.
void NotifyMouseButton(HWND hwnd, int button, bool down, int x, int y);
// delta in WHEEL_DELTA units (+120 away from the user per notch).
void NotifyMouseWheel(HWND hwnd, int delta, int x, int y);
// The new client size; sizeType is SIZE_RESTORED, SIZE_MINIMIZED or
// SIZE_MAXIMIZED. Minimised windows report 0 x 0.
void NotifyResize(HWND hwnd, int sizeType, int width, int height);
// The system took the capture away (another window, a grab, the user).
void NotifyCaptureLost(HWND hwnd);
// The user asked to close the window (the title bar's close button).
void NotifyCloseRequest(HWND hwnd);

// --- Watching the reports (recording a session). ----------------------------

// One Notify* call as the backend made it.
struct Report {
    enum class Kind { MouseMove, MouseButton, MouseWheel, Resize, CaptureLost, CloseRequest };
    Kind kind = Kind::MouseMove;
    HWND hwnd = nullptr;
    int x = 0;  // MouseMove, MouseButton, MouseWheel
    int y = 0;
    int button = 0;  // MouseButton: 0 left, 1 right, 2 middle
    bool down = false;
    int delta = 0;     // MouseWheel
    int sizeType = 0;  // Resize
    int width = 0;
    int height = 0;
};

class ReportObserver {
public:
    virtual ~ReportObserver() = default;
    virtual void OnReport(const Report& report) = 0;
};

// Contract: every Notify* call is shown to the observer first, with the
// arguments exactly as the backend passed them, before the window layer
// checks, clamps, merges or queues anything, so what it sees is what a
// replay must report again for the queue to do the same work. It is called
// on the thread that pumps events and must not call back into the window
// layer. One observer at a time; null removes it; the caller keeps it alive
// while it is set.
void SetReportObserver(ReportObserver* observer);

// The client size the window layer last heard of.
bool ClientSize(HWND hwnd, int* width, int* height);

// --- Looking at the queue from inside a backend. ----------------------------

// True when the thread's queue holds a message with a number in
// [filterMin, filterMax] (0, 0: any; WM_QUIT always counts), as
// PeekMessageA(&msg, nullptr, filterMin, filterMax, PM_NOREMOVE) would find
// one, but without pumping: PeekMessageA calls the installed backend's
// PumpEvents, so a backend must not call it from there. Sent messages never
// wait in the queue.
bool MessageWaiting(UINT filterMin = 0, UINT filterMax = 0);

}  // namespace win32
