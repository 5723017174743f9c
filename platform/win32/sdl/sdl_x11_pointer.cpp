// The pointer on X11, read from the X server's own events.
//
// A drag is held for the window by the server: a button press grabs the
// pointer for the client that took it until the last button is up, so every
// move and the release come to the window wherever the pointer goes. That
// grab is the client's, and SDL's connection ends it (XUngrabPointer) at
// moments of its own: on every EnterNotify it reads, and whenever its mouse
// capture changes. Input sent fast (automation, one xdotool command) has the
// server a press or more ahead of SDL, so the grab of a press the program
// has not read yet went at the Enter that came before it, and the drag's
// moves outside and its release went to the root window, lost. Here:
//   - SDL never reads an EnterNotify: Xlib hands it over as the motion it
//     also is (same window, place, buttons and time), which SDL takes
//     without touching grabs. SDL's own capture is off (sdl_display.cpp,
//     sdl_windows.cpp): the server's grab is the capture.
//   - Moves, presses, releases and the wheel are reported from the X event
//     itself (its window, its x and y, its button state), never from where
//     SDL or the server says the pointer is when the program gets to it.
//     SDL asks for the window's moves through XInput2 (XI_Motion), so a
//     move without a button held comes as one; it is read as the core
//     MotionNotify it stands for.
#include "sdl_backend_impl.h"

#include <SDL_syswm.h>
#include <X11/extensions/XInput2.h>

#include <cmath>
#include <dlfcn.h>

namespace sdl {
namespace {

// Xlib's conversion of an event off the wire (the last argument is an
// xEvent*, which only the previous converter reads).
using WireToEvent = Bool (*)(Display*, XEvent*, void*);
using SetWireToEvent = WireToEvent (*)(Display*, int, WireToEvent);

using QueryExtension = Bool (*)(Display*, const char*, int*, int*, int*);

Display* g_convertedDisplay = nullptr;
WireToEvent g_enterFromWire = nullptr;
int g_xinputOpcode = -1;  // XInput's major opcode on that display, once known

// Runs inside Xlib as each event is read, before SDL sees it: no Xlib call
// may be made here.
Bool EnterAsMotion(Display* display, XEvent* event, void* wire) {
    if (g_enterFromWire == nullptr || !g_enterFromWire(display, event, wire)) return False;
    if (event->type != EnterNotify) return True;
    const XCrossingEvent crossing = event->xcrossing;
    XMotionEvent motion{};
    motion.type = MotionNotify;
    motion.serial = crossing.serial;
    motion.send_event = crossing.send_event;
    motion.display = crossing.display;
    motion.window = crossing.window;
    motion.root = crossing.root;
    motion.subwindow = crossing.subwindow;
    motion.time = crossing.time;
    motion.x = crossing.x;
    motion.y = crossing.y;
    motion.x_root = crossing.x_root;
    motion.y_root = crossing.y_root;
    motion.state = crossing.state;
    motion.is_hint = NotifyNormal;
    motion.same_screen = crossing.same_screen;
    event->xmotion = motion;
    return True;
}

// The core motion an XInput2 move stands for: the same window, place (the
// pixel, as the core event gives it), buttons, modifiers and time.
XMotionEvent CoreMotion(const XIDeviceEvent& xi) {
    XMotionEvent m{};
    m.type = MotionNotify;
    m.serial = xi.serial;
    m.send_event = xi.send_event;
    m.display = xi.display;
    m.window = xi.event;
    m.root = xi.root;
    m.subwindow = xi.child;
    m.time = xi.time;
    m.x = static_cast<int>(std::floor(xi.event_x));
    m.y = static_cast<int>(std::floor(xi.event_y));
    m.x_root = static_cast<int>(std::floor(xi.root_x));
    m.y_root = static_cast<int>(std::floor(xi.root_y));
    m.state = static_cast<unsigned int>(xi.mods.effective);
    for (int button = 1; button <= 5; ++button) {
        if (button < xi.buttons.mask_len * 8 && XIMaskIsSet(xi.buttons.mask, button)) {
            m.state |= Button1Mask << (button - 1);
        }
    }
    m.is_hint = NotifyNormal;
    m.same_screen = True;
    return m;
}

// The SDL_BUTTON masks of an X event's button state.
Uint32 HeldButtons(unsigned int state) {
    Uint32 held = 0;
    if (state & Button1Mask) held |= SDL_BUTTON_LMASK;
    if (state & Button2Mask) held |= SDL_BUTTON_MMASK;
    if (state & Button3Mask) held |= SDL_BUTTON_RMASK;
    return held;
}

}  // namespace

void ReadX11PointerEvents(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    if (display == nullptr || display == g_convertedDisplay) return;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    auto set = reinterpret_cast<SetWireToEvent>(dlsym(x11, "XESetWireToEvent"));
    auto query = reinterpret_cast<QueryExtension>(dlsym(x11, "XQueryExtension"));
    if (set == nullptr || query == nullptr) return;
    int opcode = 0, event = 0, error = 0;
    g_xinputOpcode = query(display, "XInputExtension", &opcode, &event, &error) ? opcode : -1;
    g_enterFromWire = set(display, EnterNotify, EnterAsMotion);
    g_convertedDisplay = display;
}

bool KeepX11PointerEvent(SDL_SysWMmsg* msg) {
    XEvent& e = msg->msg.x11.event;
    if (e.type == MotionNotify || e.type == ButtonPress || e.type == ButtonRelease) return true;
    if (e.type != GenericEvent || g_xinputOpcode < 0 || e.xcookie.extension != g_xinputOpcode ||
        e.xcookie.evtype != XI_Motion || e.xcookie.data == nullptr) {
        return false;
    }
    // Read now: SDL frees the event's data once its handlers are done.
    const auto& xi = *static_cast<const XIDeviceEvent*>(e.xcookie.data);
    if (xi.flags & XIPointerEmulated) return false;  // a touch's, which SDL reports as one
    e.xmotion = CoreMotion(xi);
    return true;
}

bool IsX11PointerEvent(int type) {
    return type == MotionNotify || type == ButtonPress || type == ButtonRelease;
}

HWND SdlBackend::ByX11Window(unsigned long xid) const {
    if (xid == 0) return nullptr;
    for (const auto& [hwnd, w] : windows_) {
        if (w.x11Window == xid) return hwnd;
    }
    return nullptr;
}

void SdlBackend::HandleX11Pointer(const SDL_SysWMmsg& msg) {
    const XEvent& e = msg.msg.x11.event;
    const HWND hwnd = ByX11Window(e.xany.window);
    NativeWindow* w = Find(hwnd);
    if (w == nullptr) return;
    if (e.type == MotionNotify) {
        EndLostPresses(HeldButtons(e.xmotion.state));
        win32::NotifyMouseMove(hwnd, e.xmotion.x, e.xmotion.y);
        return;
    }
    const XButtonEvent& b = e.xbutton;
    const bool down = e.type == ButtonPress;
    int button;
    switch (b.button) {
        case Button1: button = 0; break;
        case Button3: button = 1; break;
        case Button2: button = 2; break;
        case Button4:  // the wheel: a press per notch, away from the user
        case Button5:  // toward the user
            if (down) win32::NotifyMouseWheel(hwnd, b.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, b.x, b.y);
            return;
        default: return;
    }
    const Uint32 mask = SDL_BUTTON(b.button);
    if (down) {
        w->buttonsDown |= mask;
    } else {
        w->buttonsDown &= ~mask;
    }
    win32::NotifyMouseButton(hwnd, button, down, b.x, b.y);
}

}  // namespace sdl
