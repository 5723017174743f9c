// Opening the display: SDL's video subsystem on a real X11 or Wayland
// display, or one line saying why there is none. And the display going away
// under the running program, which ends it with that reason.
#include "sdl_backend_impl.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <dlfcn.h>
#include <unistd.h>

namespace sdl {

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-1", or both, for an error message.
std::string DisplayVariables() {
    std::string text;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || value[0] == '\0') continue;
        if (!text.empty()) text += ", ";
        text += std::string(name) + "=" + value;
    }
    return text;
}

// --- A display that goes away under the program -------------------------
// Neither driver can go on: Xlib ends the process once its I/O error handler
// returns, and SDL's Wayland driver only posts SDL_QUIT, which must not pass
// for a user's close. Both end here: the handler's last words, then status 1.

namespace {

DisplayLostHandler g_onDisplayLost = nullptr;

}  // namespace

[[noreturn]] void DisplayLost(const std::string& reason) {
    const std::string line = OneLine(reason);
    if (g_onDisplayLost != nullptr) {
        g_onDisplayLost(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(nullptr);
    _exit(1);  // no teardown through a connection that is gone
}

namespace {

int OnX11IoError(void* /*display*/) {
    DisplayLost("the display was lost (" + DisplayVariables() + "): the X server closed the connection");
}

// Ours replaces Xlib's default, which prints several lines and exits. libX11
// is the one SDL loaded; nothing is linked for it.
void WatchX11Connection() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    using Handler = int (*)(void*);
    auto set = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetIOErrorHandler"));
    if (set != nullptr) set(OnX11IoError);
}

}  // namespace

// Through the libwayland-client SDL loaded.
int WaylandError(SDL_Window* window) {
    static const auto getError = [] {
        void* wayland = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
        return wayland != nullptr
                   ? reinterpret_cast<int (*)(void*)>(dlsym(wayland, "wl_display_get_error"))
                   : nullptr;
    }();
    if (getError == nullptr || window == nullptr) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND ||
        info.info.wl.display == nullptr) {
        return 0;
    }
    return getError(info.info.wl.display);
}

namespace {

// SDL turns SIGINT and SIGTERM into SDL_QUIT, the window's close; a hang-up
// (the terminal closed) is handled the same way, not by dying on the spot.
void OnHangUp(int) { std::raise(SIGTERM); }

void CloseOnHangUp() {
    struct sigaction term {};
    struct sigaction hup {};
    if (sigaction(SIGTERM, nullptr, &term) != 0 || sigaction(SIGHUP, nullptr, &hup) != 0) return;
    if (term.sa_handler == SIG_DFL || term.sa_handler == SIG_IGN) return;  // SDL left signals alone
    if (hup.sa_handler == SIG_IGN) return;  // nohup: the hang-up stays ignored
    struct sigaction action {};
    action.sa_handler = OnHangUp;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, nullptr);
}

bool IsRealDriver(const char* driver) {
    return driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

bool HasDisplayVariable() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && x[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

// Where the window surface's pixels live. X11 has a shared-memory
// framebuffer of its own, far cheaper for a small window than a renderer.
// Wayland has none: SDL backs the surface with a renderer's texture, or
// gives no surface at all. SDL reads the hint on a window's first surface,
// so it can wait until the driver is known; an SDL_FRAMEBUFFER_ACCELERATION
// in the environment still wins.
void UseWindowSurfaceFor(const char* driver) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, std::strcmp(driver, "wayland") == 0 ? "1" : "0");
}

const char kNoDisplay[] =
    "no display: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set; "
    "run it in a desktop session or under xvfb-run";

std::string WhyNoRealDriver(const char* driver) {
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (requested != nullptr && requested[0] != '\0' && !IsRealDriver(requested)) {
        return std::string("no display: SDL_VIDEODRIVER=") + requested +
               " shows no window; unset it or set it to x11 or wayland";
    }
    if (!HasDisplayVariable()) return kNoDisplay;
    return std::string("SDL chose the '") + (driver != nullptr ? driver : "?") +
           "' video driver, which shows no window";
}

std::string WhyInitFailed(const char* sdlError) {
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (requested != nullptr && requested[0] != '\0' && !IsRealDriver(requested)) {
        return WhyNoRealDriver(nullptr);
    }
    if (!HasDisplayVariable()) return kNoDisplay;
    return "cannot open the display (" + DisplayVariables() +
           "): " + (sdlError != nullptr && sdlError[0] != '\0' ? sdlError : "unknown SDL error");
}

}  // namespace

void SetDisplayLostHandler(DisplayLostHandler handler) { g_onDisplayLost = handler; }

namespace {
AppIdentity g_identity;
}  // namespace

void SetAppIdentity(const AppIdentity& identity) { g_identity = identity; }
const AppIdentity& Identity() { return g_identity; }

std::unique_ptr<win32::Backend> MakeBackend(std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error != nullptr) *error = OneLine(why);
        return std::unique_ptr<win32::Backend>();
    };
    // Decided before SDL starts: probing for a display it cannot find makes
    // its drivers print messages of their own.
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if ((requested != nullptr && requested[0] != '\0' && !IsRealDriver(requested)) ||
        !HasDisplayVariable()) {
        return fail(WhyNoRealDriver(nullptr));
    }
    // Closing is the program's decision (WM_CLOSE), not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The window's class and app_id name the installed menu entry. SDL 2.26
    // reads them from the environment only; one already set there wins.
    if (g_identity.id != nullptr) {
        setenv("SDL_VIDEO_X11_WMCLASS", g_identity.id, 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", g_identity.id, 0);
    }
    // No capture of SDL's own while a button is down: on X11 it would end
    // the server's grab of the press (see sdl_x11_pointer.cpp); the window
    // layer's SetCapture decides the rest.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    HandleX11ErrorsFirst();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const std::string why = WhyInitFailed(SDL_GetError());
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
        return fail(why);
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!IsRealDriver(driver)) {
        const std::string why = WhyNoRealDriver(driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
        return fail(why);
    }
    UseWindowSurfaceFor(driver);
    if (std::strcmp(driver, "x11") == 0) {
        WatchX11Connection();
        WatchX11WindowLoss();
    }
    CloseOnHangUp();
    if (error != nullptr) error->clear();
    return std::make_unique<SdlBackend>(driver);
}

}  // namespace sdl
