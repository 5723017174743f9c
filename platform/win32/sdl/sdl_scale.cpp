// The window's scale. On X11 SDL's window is in device pixels and the scale
// is the desktop's (desktop_scale.h: Xft.dpi, else GDK_SCALE); on Wayland
// SDL's window is in logical units and the compositor says how many device
// pixels its buffer has (SDL_GetRendererOutputSize). Either way the window
// layer hears the DPI and the client size in device pixels, and hears them
// again whenever they change: a window moved to an output of another scale,
// or a scale changed while it runs, is re-created at its new size as a DPI
// change re-creates a window's device on Windows.
#include "desktop_scale.h"
#include "sdl_backend_impl.h"

#include <window_dpi.h>

#include <SDL_syswm.h>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>

namespace sdl {
namespace {

// The root window's RESOURCE_MANAGER property as it is now (the X
// resources a desktop sets, Xft.dpi among them), through the libX11 SDL
// loaded; empty when there is none.
std::string X11Resources(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return {};
    static void* const x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr) return {};
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    static const auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    static const auto get = reinterpret_cast<GetProperty>(dlsym(x11, "XGetWindowProperty"));
    static const auto release = reinterpret_cast<Free>(dlsym(x11, "XFree"));
    if (intern == nullptr || get == nullptr || release == nullptr) return {};
    Display* display = info.info.x11.display;
    const Atom name = intern(display, "RESOURCE_MANAGER", False);
    const Atom string = intern(display, "STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Resource strings are a few kilobytes; 64 KiB is far more than any.
    const int rc = get(display, DefaultRootWindow(display), name, 0, 16384, False, string, &type, &format,
                       &count, &after, &data);
    std::string text;
    if (rc == Success && data != nullptr && format == 8) text.assign(reinterpret_cast<char*>(data), count);
    if (data != nullptr) release(data);
    return text;
}

}  // namespace

UINT SdlBackend::DesktopDpi(SDL_Window* window) const {
    if (wayland_) return USER_DEFAULT_SCREEN_DPI;  // per window, from its buffer
    const std::string resources = X11Resources(window);
    return X11Dpi(resources.c_str(), std::getenv("GDK_SCALE"));
}

int SdlBackend::ToDevice(const NativeWindow& w, int v) {
    return w.unit == 1 ? v : static_cast<int>(std::floor(v * w.unit));
}

void SdlBackend::FollowScale(HWND hwnd, NativeWindow* w, int sizeType, bool sizeEvent) {
    int width = 0, height = 0;
    SDL_GetWindowSize(w->window, &width, &height);
    UINT dpi = w->dpi;
    int pixelWidth = width, pixelHeight = height;
    if (w->renderer != nullptr) {
        // The buffer's size; its ratio to the window's is the scale.
        if (SDL_GetRendererOutputSize(w->renderer, &pixelWidth, &pixelHeight) != 0 || width <= 0) return;
        w->unit = static_cast<double>(pixelWidth) / width;
        dpi = static_cast<UINT>(std::lround(USER_DEFAULT_SCREEN_DPI * w->unit));
    } else {
        const UINT desktop = DesktopDpi(w->window);
        if (desktop != w->dpi) {
            // The window keeps its logical size: it grows or shrinks with the
            // scale, and its next size event says so.
            const int logicalWidth = static_cast<int>(std::lround(width * double{USER_DEFAULT_SCREEN_DPI} / w->dpi));
            const int logicalHeight = static_cast<int>(std::lround(height * double{USER_DEFAULT_SCREEN_DPI} / w->dpi));
            dpi = desktop;
            pixelWidth = DevicePixels(logicalWidth, dpi);
            pixelHeight = DevicePixels(logicalHeight, dpi);
            SDL_SetWindowSize(w->window, pixelWidth, pixelHeight);
        }
    }
    const bool same = dpi == w->dpi && pixelWidth == w->pixelWidth && pixelHeight == w->pixelHeight;
    if (same && !sizeEvent) return;
    w->stale = true;
    w->painted = false;
    if (dpi != w->dpi) win32::NotifyDpi(hwnd, dpi);  // before the size, as WM_DPICHANGED is
    w->dpi = dpi;
    w->pixelWidth = pixelWidth;
    w->pixelHeight = pixelHeight;
    win32::NotifyResize(hwnd, sizeType, pixelWidth, pixelHeight);
}

}  // namespace sdl
