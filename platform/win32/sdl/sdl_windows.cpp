// The backend's native windows: making, showing, capturing and finding
// them, whether they can be seen, and the desktop's display mode.
#include "desktop_scale.h"
#include "sdl_backend_impl.h"

#include <window_dpi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sdl {
namespace {

win32::PixelFormat DisplayFormat(Uint32 format) {
    if (format == SDL_PIXELFORMAT_RGB565) return win32::PixelFormat::R5G6B5;
    if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_FOURCC(format) ||
        SDL_ISPIXELFORMAT_INDEXED(format)) {
        return win32::PixelFormat::Unknown;
    }
    const int bits = SDL_BITSPERPIXEL(format);
    return bits == 24 || bits == 32 ? win32::PixelFormat::X8R8G8B8 : win32::PixelFormat::Unknown;
}

}  // namespace

SdlBackend::SdlBackend(const char* driver) : wayland_(std::strcmp(driver, "wayland") == 0) {}

SdlBackend::~SdlBackend() {
    for (auto& entry : windows_) Release(&entry.second);
    windows_.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool SdlBackend::CreateNativeWindow(HWND hwnd, const char* title, int clientWidth,
                        int clientHeight) {
    if (hwnd == nullptr || windows_.count(hwnd) != 0) return false;
    // The size asked for is in logical units. On Wayland a renderer draws
    // the window's buffer at device pixels, unless SDL_FRAMEBUFFER_ACCELERATION
    // in the environment asks for SDL's window surface, which stays logical.
    const bool rendered = wayland_ && std::getenv("SDL_FRAMEBUFFER_ACCELERATION") == nullptr;
    SDL_Window* window = SDL_CreateWindow(
        title != nullptr ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
        std::max(clientWidth, 1), std::max(clientHeight, 1),
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | (rendered ? SDL_WINDOW_ALLOW_HIGHDPI : 0));
    if (window == nullptr) {
        lastError_ = OneLine(std::string("cannot make a window: ") + SDL_GetError());
        return false;
    }
    NativeWindow made;
    made.window = window;
    std::string rendererError;
    if (rendered && !MakeRenderer(&made, &rendererError)) {
        lastError_ = OneLine("the Wayland display gives the window no renderer to draw with: " + rendererError);
        SDL_DestroyWindow(window);
        return false;
    }
    // A window SDL gives no surface to cannot show a frame, ever: refuse
    // it now rather than run with nothing on screen.
    if (!rendered && !HasSurface(window)) {
        const char* why = SDL_GetError();
        const char* asked = std::getenv("SDL_FRAMEBUFFER_ACCELERATION");
        lastError_ = OneLine(
            std::string("the ") + DisplayName() + " display gives the window no surface to draw in" +
            (why != nullptr && why[0] != '\0' ? std::string(": ") + why : "") +
            (asked != nullptr ? std::string(" (SDL_FRAMEBUFFER_ACCELERATION=") + asked +
                                    " is set; unset it)"
                              : ""));
        SDL_DestroyWindow(window);
        return false;
    }
    lastError_.clear();
    SetIcon(window);
    made.x11Window = X11WindowOf(window);
    NativeWindow& w = windows_[hwnd] = made;
    if (w.x11Window != 0) ReadX11PointerEvents(window);
    byId_[SDL_GetWindowID(window)] = hwnd;
    // On X11 the window is its logical size at the desktop's scale, in
    // device pixels; on Wayland the compositor tells once it is shown.
    w.dpi = DesktopDpi(window);
    w.pixelWidth = DevicePixels(std::max(clientWidth, 1), w.dpi);
    w.pixelHeight = DevicePixels(std::max(clientHeight, 1), w.dpi);
    if (w.dpi != USER_DEFAULT_SCREEN_DPI) {
        SDL_SetWindowSize(window, w.pixelWidth, w.pixelHeight);
        win32::NotifyDpi(hwnd, w.dpi);
        win32::NotifyResize(hwnd, SIZE_RESTORED, w.pixelWidth, w.pixelHeight);
    }
    return true;
}

void SdlBackend::DestroyNativeWindow(HWND hwnd) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    byId_.erase(SDL_GetWindowID(it->second.window));
    Release(&it->second);
    windows_.erase(it);
}

void SdlBackend::ShowNativeWindow(HWND hwnd, int cmdShow) {
    NativeWindow* w = Find(hwnd);
    if (w == nullptr) return;
    switch (cmdShow) {
        case SW_HIDE:
            SDL_HideWindow(w->window);
            return;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE:
            SDL_ShowWindow(w->window);
            SDL_MinimizeWindow(w->window);
            break;
        case SW_SHOWMAXIMIZED:
            SDL_ShowWindow(w->window);
            SDL_MaximizeWindow(w->window);
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            SDL_ShowWindow(w->window);
            if (SDL_GetWindowFlags(w->window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) {
                SDL_RestoreWindow(w->window);
            }
            break;
        default:
            SDL_ShowWindow(w->window);
            break;
    }
    w->stale = true;
}

void SdlBackend::SetNativeCapture(HWND hwnd, bool captured) {
    NativeWindow* w = Find(hwnd);
    if (w == nullptr || w->captured == captured) return;
    w->captured = captured;
    if (!captured) {
        if (w->systemCaptured) SDL_CaptureMouse(SDL_FALSE);
        w->systemCaptured = false;
        return;
    }
    // On X11 the press that began the drag has the server hold the pointer
    // for the window until the last button is up: every move outside and
    // the release come to it. SDL's capture would only put that at risk:
    // it ends with XUngrabPointer, which ends the press's grab too, and SDL
    // ends it when it reads the release, by which time a fast sender may
    // have pressed again.
    if (w->x11Window != 0) return;
    // Fails without keyboard focus: the window then sees no moves outside
    // it, and a release there comes with no window (HandleButton and
    // EndLostPresses still end the drag).
    w->systemCaptured = SDL_CaptureMouse(SDL_TRUE) == 0;
}

bool SdlBackend::NativeWindowVisible(HWND hwnd) {
    NativeWindow* w = Find(hwnd);
    if (w == nullptr) return false;
    // SDL keeps these flags from the server's map, unmap and state events.
    return (SDL_GetWindowFlags(w->window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

win32::DisplayInfo SdlBackend::Display() const {
    win32::DisplayInfo info;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return info;
    info.width = mode.w;
    info.height = mode.h;
    info.refreshHz = mode.refresh_rate > 0 ? mode.refresh_rate : 0;
    info.format = DisplayFormat(mode.format);
    return info;
}

void SdlBackend::SetIcon(SDL_Window* window) {
    const AppIdentity& identity = Identity();
    if (identity.icon == nullptr || identity.iconSize <= 0) return;
    // SDL copies the pixels into the window's property; the surface only lends them.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(identity.icon), identity.iconSize, identity.iconSize, 32,
        identity.iconSize * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// The surface is made on first request; a second request, after SDL
// has seen the server's replies, tells a slow start from a refusal.
bool SdlBackend::HasSurface(SDL_Window* window) {
    if (SDL_GetWindowSurface(window) != nullptr) return true;
    SDL_PumpEvents();
    return SDL_GetWindowSurface(window) != nullptr;
}


NativeWindow* SdlBackend::Find(HWND hwnd) {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : &it->second;
}

HWND SdlBackend::ByWindowId(Uint32 id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

void SdlBackend::Release(NativeWindow* w) {
    if (w->systemCaptured) SDL_CaptureMouse(SDL_FALSE);
    SDL_FreeSurface(w->source);
    w->source = nullptr;
    if (w->texture != nullptr) SDL_DestroyTexture(w->texture);
    w->texture = nullptr;
    if (w->renderer != nullptr) SDL_DestroyRenderer(w->renderer);
    w->renderer = nullptr;
    SDL_DestroyWindow(w->window);
    w->window = nullptr;
}

}  // namespace sdl
