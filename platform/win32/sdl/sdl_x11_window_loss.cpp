// The window going away under the program on X11: another client destroys
// it (xdotool windowclose). Xlib's default error handler would end the
// process at the next request naming it, with several lines of its own and
// no word in the recording. Instead the window's DestroyNotify (read through
// SDL_SYSWMEVENT, as the pointer's events are), or an error naming
// it, ends the program as a lost display does: one line, the recording
// closed saying why, status 1.
#include "sdl_backend_impl.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace sdl {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
ErrorHandler g_previousErrorHandler = nullptr;

// Windows the server said are gone (errors naming them), checked against
// the backend's own after each pump.
std::vector<unsigned long>& GoneWindows() {
    static std::vector<unsigned long> gone;
    return gone;
}
constexpr std::size_t kMaxGoneWindows = 64;

// Requests naming a window that is gone fail asynchronously: noted here and
// dealt with after the pump, outside Xlib. Other errors go on to the handler
// that was there before (SDL's, then Xlib's).
int OnX11Error(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        std::vector<unsigned long>& gone = GoneWindows();
        if (gone.size() < kMaxGoneWindows && std::find(gone.begin(), gone.end(), error->resourceid) == gone.end()) {
            gone.push_back(error->resourceid);
        }
        return 0;
    }
    return g_previousErrorHandler != nullptr ? g_previousErrorHandler(display, error) : 0;
}

// Of the X events SDL would hand on, only DestroyNotify and the pointer's
// (sdl_x11_pointer.cpp) are queued: any other would wake a waiting program
// for nothing.
int KeepDestroyNotify(void* /*userdata*/, SDL_Event* event) {
    if (event->type != SDL_SYSWMEVENT) return 1;
    SDL_SysWMmsg* msg = event->syswm.msg;
    if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return 0;
    return msg->msg.x11.event.type == DestroyNotify || KeepX11PointerEvent(msg) ? 1 : 0;
}

bool g_handlerInstalled = false;

// Installs OnX11Error in front of whatever handler is there. The libX11
// handle is never closed: the handler outlives SDL's own handle to it.
void InstallErrorHandler(int dlopenFlags) {
    if (g_handlerInstalled) return;
    void* x11 = dlopen("libX11.so.6", dlopenFlags);
    if (x11 == nullptr) return;
    auto set = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
    if (set == nullptr) return;
    g_previousErrorHandler = set(OnX11Error);
    g_handlerInstalled = true;
}

}  // namespace

// Without it a wake-up SDL sends itself to a window that is being closed
// (from its second connection, which nobody reads until the end) could come
// back as an error after SDL has put Xlib's handler back, which prints and
// ends the process with status 1 after a normal close. On a busy server
// that happens now and then.
void HandleX11ErrorsFirst() {
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (display == nullptr || display[0] == '\0') return;
    if (driver != nullptr && driver[0] != '\0' && std::strcmp(driver, "x11") != 0) return;
    InstallErrorHandler(RTLD_LAZY);
}

void WatchX11WindowLoss() {
    InstallErrorHandler(RTLD_LAZY | RTLD_NOLOAD);
    SDL_SetEventFilter(KeepDestroyNotify, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

unsigned long X11WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

bool SdlBackend::IsOwnX11Window(unsigned long xid) const {
    if (xid == 0) return false;
    return std::any_of(windows_.begin(), windows_.end(), [&](const auto& entry) { return entry.second.x11Window == xid; });
}

void SdlBackend::HandleX11Event(const SDL_SysWMmsg& msg) {
    const XEvent& e = msg.msg.x11.event;
    if (e.type == DestroyNotify && IsOwnX11Window(e.xdestroywindow.window)) WindowDestroyedElsewhere();
}

void SdlBackend::EndIfX11WindowGone() {
    std::vector<unsigned long>& gone = GoneWindows();
    if (gone.empty()) return;
    for (const unsigned long xid : gone) {
        if (IsOwnX11Window(xid)) WindowDestroyedElsewhere();
    }
    gone.clear();  // errors about windows no longer ours (one destroyed here) mean nothing
}

void SdlBackend::WindowDestroyedElsewhere() {
    DisplayLost("the window was destroyed by another X client (" + DisplayVariables() + ")");
}

}  // namespace sdl
