// Real windows through SDL2. Frames are copied into the window surface
// (SDL_GetWindowSurface / SDL_UpdateWindowSurface). On X11 that is SDL's
// shared-memory framebuffer, far cheaper for a small window than SDL's GL
// renderer; on Wayland, which has no such framebuffer, SDL backs it with a
// renderer texture (UseWindowSurfaceFor). SDL's vsync cannot be trusted
// here, so pacing is left to the caller (PacesPresents).
//
// The window surface is the only copy of a frame we keep. A frame that says
// where it differs from the last one (FrameImage::damage) has only those
// rectangles copied in and sent to the server, and one that is unchanged
// costs nothing; any other present copies the rows that differ from the
// surface and sends only those.
//
// Present's answer follows the contract in win32_backend.h: false only when
// the frame could not be put into the window surface. An update the server
// did not take leaves the window stale, and the next present or expose
// sends the whole surface again.
#include <frame_pixels.h>
#include <sdl_backend.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>
#include <dlfcn.h>
#include <unistd.h>

namespace sdl {
namespace {

// Wheel notches beyond this would not fit the 16-bit delta of WM_MOUSEWHEEL.
constexpr int kMaxWheelNotches = 32767 / WHEEL_DELTA;

struct NativeWindow {
    SDL_Window* window = nullptr;
    bool captured = false;         // the window layer asked for the capture
    bool systemCaptured = false;   // and SDL granted it (not without focus)
    Uint32 buttonsDown = 0;        // SDL_BUTTON masks reported pressed here
    // The window may not show its surface (shown, exposed, resized, a failed
    // update): the next present sends the whole surface.
    bool stale = true;
    // The window surface holds the last frame; false once a size change has
    // made SDL drop it, so an expose has nothing to repaint from.
    bool painted = false;
    // Wraps the frame's pixels for stretching or converting blits; remade
    // only when the frame's shape changes.
    SDL_Surface* source = nullptr;
};

Uint32 SdlFormat(win32::PixelFormat format) {
    switch (format) {
        case win32::PixelFormat::X8R8G8B8:
        case win32::PixelFormat::A8R8G8B8:  // alpha means nothing on screen
            return SDL_PIXELFORMAT_RGB888;
        case win32::PixelFormat::R5G6B5:
            return SDL_PIXELFORMAT_RGB565;
        default:
            return SDL_PIXELFORMAT_UNKNOWN;
    }
}

win32::PixelFormat DisplayFormat(Uint32 format) {
    if (format == SDL_PIXELFORMAT_RGB565) return win32::PixelFormat::R5G6B5;
    if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_FOURCC(format) ||
        SDL_ISPIXELFORMAT_INDEXED(format)) {
        return win32::PixelFormat::Unknown;
    }
    const int bits = SDL_BITSPERPIXEL(format);
    return bits == 24 || bits == 32 ? win32::PixelFormat::X8R8G8B8 : win32::PixelFormat::Unknown;
}

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

std::string DisplayVariables();

// --- A display that goes away under the program -------------------------
// Neither driver can go on: Xlib ends the process once its I/O error handler
// returns, and SDL's Wayland driver only posts SDL_QUIT, which must not pass
// for a user's close. Both end here: the handler's last words, then status 1.

DisplayLostHandler g_onDisplayLost = nullptr;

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

// The error a Wayland connection has failed with (0: none), through the
// libwayland-client SDL loaded.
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

class SdlBackend final : public win32::Backend {
public:
    explicit SdlBackend(const char* driver) : wayland_(std::strcmp(driver, "wayland") == 0) {}
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    ~SdlBackend() override {
        for (auto& entry : windows_) Release(&entry.second);
        windows_.clear();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }

    const char* Name() const override { return "sdl2"; }

    bool CreateNativeWindow(HWND hwnd, const char* title, int clientWidth,
                            int clientHeight) override {
        if (hwnd == nullptr || windows_.count(hwnd) != 0) return false;
        SDL_Window* window = SDL_CreateWindow(
            title != nullptr ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
            std::max(clientWidth, 1), std::max(clientHeight, 1),
            SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (window == nullptr) {
            lastError_ = OneLine(std::string("cannot make a window: ") + SDL_GetError());
            return false;
        }
        // A window SDL gives no surface to cannot show a frame, ever: refuse
        // it now rather than run with nothing on screen.
        if (!HasSurface(window)) {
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
        windows_[hwnd].window = window;
        byId_[SDL_GetWindowID(window)] = hwnd;
        return true;
    }

    std::string LastError() const override { return lastError_; }

    void DestroyNativeWindow(HWND hwnd) override {
        auto it = windows_.find(hwnd);
        if (it == windows_.end()) return;
        byId_.erase(SDL_GetWindowID(it->second.window));
        Release(&it->second);
        windows_.erase(it);
    }

    void ShowNativeWindow(HWND hwnd, int cmdShow) override {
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

    void SetNativeCapture(HWND hwnd, bool captured) override {
        NativeWindow* w = Find(hwnd);
        if (w == nullptr || w->captured == captured) return;
        w->captured = captured;
        if (!captured) {
            if (w->systemCaptured) SDL_CaptureMouse(SDL_FALSE);
            w->systemCaptured = false;
            return;
        }
        // Fails without keyboard focus: the window then sees no moves outside
        // it, and a release there comes with no window (HandleButton and
        // EndLostPresses still end the drag).
        w->systemCaptured = SDL_CaptureMouse(SDL_TRUE) == 0;
    }

    void PumpEvents(int timeoutMs) override {
        SDL_Event event;
        if (timeoutMs > 0 && SDL_PollEvent(nullptr) == 0) {
            if (SDL_WaitEventTimeout(&event, timeoutMs) != 0) Handle(event);
        }
        // Reads what the display sent, then takes every queued event. Not
        // SDL_PollEvent: it stops at the end-of-poll marker SDL keeps in its
        // queue, and a wait that only looked (WaitForEvent) can leave that
        // marker ahead of the very events that ended the wait.
        SDL_PumpEvents();
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Handle(event);
        SDL_FlushEvent(SDL_POLLSENTINEL);
    }

    bool CanWaitForEvents() const override { return true; }

    bool WaitForEvent(std::int64_t timeoutNs) override {
        if (timeoutNs < 0) return SDL_WaitEvent(nullptr) != 0;
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        const std::int64_t end = deadline.tv_sec * 1'000'000'000LL + deadline.tv_nsec + timeoutNs;
        deadline = timespec{static_cast<time_t>(end / 1'000'000'000), static_cast<long>(end % 1'000'000'000)};
        // SDL waits on the display's connection in whole milliseconds, rounded
        // up here so that one wake-up ends the wait; should SDL's millisecond
        // clock end it a little early, the rest is slept out.
        const int ms = static_cast<int>(std::min<std::int64_t>((timeoutNs + 999'999) / 1'000'000, INT32_MAX));
        if (SDL_WaitEventTimeout(nullptr, ms) != 0) return true;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        return SDL_PollEvent(nullptr) != 0;
    }

    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        NativeWindow* w = Find(hwnd);
        const Uint32 format = SdlFormat(frame.format);
        if (w == nullptr || format == SDL_PIXELFORMAT_UNKNOWN || frame.pixels == nullptr ||
            frame.width <= 0 || frame.height <= 0) {
            return false;
        }
        const auto bpp = static_cast<std::size_t>(win32::BytesPerPixel(frame.format));
        const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * bpp;
        if (frame.pitchBytes < rowBytes || frame.pitchBytes > static_cast<std::size_t>(INT32_MAX)) {
            return false;
        }
        // Remade by SDL after every size change; ask each time.
        SDL_Surface* target = SDL_GetWindowSurface(w->window);
        if (target == nullptr) return false;
        const bool sameShape = target->w == frame.width && target->h == frame.height &&
                               target->format->format == format;
        // The surface holds the frame before this one: the damage says all.
        if (sameShape && w->painted && frame.damage.known) {
            w->painted = CopyDamage(w, target, frame);
            return w->painted;
        }
        w->painted = false;  // until the surface holds this frame
        const bool ok = sameShape ? CopyChangedRows(w, target, frame, rowBytes)
                                  : BlitWhole(w, target, frame, format);
        w->painted = ok;
        return ok;
    }

    bool NativeWindowVisible(HWND hwnd) override {
        NativeWindow* w = Find(hwnd);
        if (w == nullptr) return false;
        // SDL keeps these flags from the server's map, unmap and state events.
        return (SDL_GetWindowFlags(w->window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
    }

    win32::DisplayInfo Display() const override {
        win32::DisplayInfo info;
        SDL_DisplayMode mode{};
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return info;
        info.width = mode.w;
        info.height = mode.h;
        info.refreshHz = mode.refresh_rate > 0 ? mode.refresh_rate : 0;
        info.format = DisplayFormat(mode.format);
        return info;
    }

    bool PacesPresents() const override { return true; }

private:
    // The surface is made on first request; a second request, after SDL
    // has seen the server's replies, tells a slow start from a refusal.
    static bool HasSurface(SDL_Window* window) {
        if (SDL_GetWindowSurface(window) != nullptr) return true;
        SDL_PumpEvents();
        return SDL_GetWindowSurface(window) != nullptr;
    }

    const char* DisplayName() const { return wayland_ ? "Wayland" : "X11"; }

    NativeWindow* Find(HWND hwnd) {
        auto it = windows_.find(hwnd);
        return it == windows_.end() ? nullptr : &it->second;
    }

    HWND ByWindowId(Uint32 id) const {
        auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : it->second;
    }

    static void Release(NativeWindow* w) {
        if (w->systemCaptured) SDL_CaptureMouse(SDL_FALSE);
        SDL_FreeSurface(w->source);
        w->source = nullptr;
        SDL_DestroyWindow(w->window);
        w->window = nullptr;
    }

    // Same size and format: one pass compares each row with what the window
    // surface holds and copies only the rows that differ; only the band of
    // changed rows goes to the server.
    static bool CopyChangedRows(NativeWindow* w, SDL_Surface* target,
                                const win32::FrameImage& frame, std::size_t rowBytes) {
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
        const auto* src = static_cast<const unsigned char*>(frame.pixels);
        auto* dst = static_cast<unsigned char*>(target->pixels);
        const std::size_t dstPitch = static_cast<std::size_t>(target->pitch);
        win32::RowBand band = win32::ChangedRows(
            src, frame.pitchBytes, dst, dstPitch, rowBytes, frame.height, false, [&](int y) {
                std::memcpy(dst + dstPitch * static_cast<std::size_t>(y),
                            src + frame.pitchBytes * static_cast<std::size_t>(y), rowBytes);
            });
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        if (w->stale) band = win32::RowBand{0, frame.height - 1};
        if (band.empty()) return true;  // the window already shows this frame
        w->stale = true;                // until the update goes through
        const SDL_Rect rect{0, band.first, frame.width, band.rows()};
        if (SDL_UpdateWindowSurfaceRects(w->window, &rect, 1) == 0) w->stale = false;
        return true;  // the surface holds the frame either way
    }

    // The damage rectangles go from the frame into the surface and to the
    // server; an unchanged frame touches nothing.
    static bool CopyDamage(NativeWindow* w, SDL_Surface* target, const win32::FrameImage& frame) {
        RECT damage[win32::FrameDamage::kMaxRects];
        const int count = win32::ClippedDamage(frame, damage);
        SDL_Rect rects[win32::FrameDamage::kMaxRects];
        for (int i = 0; i < count; ++i) {
            const RECT& r = damage[i];
            rects[i] = SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
        }
        if (count == 0 && !w->stale) return true;  // the window already shows this frame
        if (count > 0) {
            if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
            const auto bpp = static_cast<std::size_t>(win32::BytesPerPixel(frame.format));
            for (int i = 0; i < count; ++i) {
                const SDL_Rect& r = rects[i];
                const auto* src = static_cast<const unsigned char*>(frame.pixels) +
                                  static_cast<std::size_t>(r.y) * frame.pitchBytes + r.x * bpp;
                auto* dst = static_cast<unsigned char*>(target->pixels) +
                            static_cast<std::size_t>(r.y) * target->pitch + r.x * bpp;
                for (int y = 0; y < r.h; ++y, src += frame.pitchBytes, dst += target->pitch) {
                    std::memcpy(dst, src, static_cast<std::size_t>(r.w) * bpp);
                }
            }
            if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        }
        const bool wasStale = w->stale;
        w->stale = true;  // until the update goes through
        const int rc = wasStale ? SDL_UpdateWindowSurface(w->window)
                                : SDL_UpdateWindowSurfaceRects(w->window, rects, count);
        if (rc == 0) w->stale = false;
        return true;  // the surface holds the frame either way
    }

    // Another size or format: SDL stretches or converts straight from the
    // frame's pixels into the window surface.
    static bool BlitWhole(NativeWindow* w, SDL_Surface* target, const win32::FrameImage& frame,
                          Uint32 format) {
        SDL_Surface*& source = w->source;
        if (source == nullptr || source->w != frame.width || source->h != frame.height ||
            source->format->format != format ||
            static_cast<std::size_t>(source->pitch) != frame.pitchBytes) {
            SDL_FreeSurface(source);
            // SDL only reads through it; the pointer is swapped per frame.
            source = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<void*>(frame.pixels), frame.width, frame.height,
                SDL_BITSPERPIXEL(format), static_cast<int>(frame.pitchBytes), format);
            if (source == nullptr) return false;
            SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        }
        source->pixels = const_cast<void*>(frame.pixels);
        w->stale = true;
        int rc;
        if (target->w == frame.width && target->h == frame.height) {
            rc = SDL_BlitSurface(source, nullptr, target, nullptr);
        } else {
            SDL_Rect whole{0, 0, target->w, target->h};
            rc = SDL_BlitScaled(source, nullptr, target, &whole);
        }
        source->pixels = nullptr;  // the frame is not ours to keep
        if (rc != 0) return false;
        if (SDL_UpdateWindowSurface(w->window) == 0) w->stale = false;
        return true;  // the surface holds the frame either way
    }

    void HandleWindowEvent(const SDL_WindowEvent& e) {
        const HWND hwnd = ByWindowId(e.windowID);
        NativeWindow* w = Find(hwnd);
        if (w == nullptr) return;
        switch (e.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
                w->stale = true;
                w->painted = false;
                const bool maximized = (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MAXIMIZED) != 0;
                win32::NotifyResize(hwnd, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, e.data1,
                                    e.data2);
                break;
            }
            case SDL_WINDOWEVENT_MINIMIZED:
                win32::NotifyResize(hwnd, SIZE_MINIMIZED, 0, 0);
                break;
            case SDL_WINDOWEVENT_SHOWN:
                w->stale = true;  // mapped again: the next present sends it all
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED: {
                int width = 0;
                int height = 0;
                SDL_GetWindowSize(w->window, &width, &height);
                w->stale = true;
                w->painted = false;
                win32::NotifyResize(hwnd,
                                    e.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED
                                                                         : SIZE_RESTORED,
                                    width, height);
                break;
            }
            case SDL_WINDOWEVENT_EXPOSED:
                // After a size change there is nothing to repaint from; the
                // next frame, at most a refresh away, paints it all.
                w->stale = true;
                if (w->painted && SDL_UpdateWindowSurface(w->window) == 0) w->stale = false;
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                if (w->captured) LoseCapture(hwnd, w);
                break;
            case SDL_WINDOWEVENT_CLOSE:
                win32::NotifyCloseRequest(hwnd);
                break;
            default:
                break;
        }
    }

    void HandleWheel(const SDL_MouseWheelEvent& e) {
        const HWND hwnd = ByWindowId(e.windowID);
        if (hwnd == nullptr || e.y == 0) return;
        int notches = std::clamp(e.y, -kMaxWheelNotches, kMaxWheelNotches);
        if (e.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        int x = 0;
        int y = 0;
#if SDL_VERSION_ATLEAST(2, 26, 0)
        x = e.mouseX;
        y = e.mouseY;
#else
        SDL_GetMouseState(&x, &y);
#endif
        win32::NotifyMouseWheel(hwnd, notches * WHEEL_DELTA, x, y);
    }

    // The window under the pointer and the pointer in its client area. SDL
    // names no window for the first press after a capture ended with the
    // pointer outside (the window shrank under it) until it has seen the
    // pointer come back; the press is still the window's, as the API documents.
    HWND WindowUnderPointer(int* x, int* y) const {
        int gx = 0, gy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        for (const auto& [hwnd, w] : windows_) {
            int wx = 0, wy = 0, ww = 0, wh = 0;
            SDL_GetWindowPosition(w.window, &wx, &wy);
            SDL_GetWindowSize(w.window, &ww, &wh);
            if (gx >= wx && gx < wx + ww && gy >= wy && gy < wy + wh) {
                *x = gx - wx;
                *y = gy - wy;
                return hwnd;
            }
        }
        return nullptr;
    }

    void LoseCapture(HWND hwnd, NativeWindow* w) {
        w->captured = false;
        if (w->systemCaptured) SDL_CaptureMouse(SDL_FALSE);
        w->systemCaptured = false;
        win32::NotifyCaptureLost(hwnd);
    }

    // The window a press of `mask` was reported to, and the pointer in its
    // client area (outside it, here).
    HWND WindowHolding(Uint32 mask, int* x, int* y) const {
        for (const auto& [hwnd, w] : windows_) {
            if ((w.buttonsDown & mask) == 0) continue;
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(w.window, &wx, &wy);
            *x = gx - wx;
            *y = gy - wy;
            return hwnd;
        }
        return nullptr;
    }

    // A motion event carries the buttons held. One a window was told is
    // down but is not has been released where nothing reported it: a drag
    // it held ends with a capture loss.
    void EndLostPresses(Uint32 held) {
        for (auto& [hwnd, w] : windows_) {
            if ((w.buttonsDown & ~held) == 0) continue;
            w.buttonsDown &= held;
            if (w.captured) LoseCapture(hwnd, &w);
        }
    }

    void HandleButton(const SDL_MouseButtonEvent& e) {
        int x = e.x, y = e.y;
        HWND hwnd = ByWindowId(e.windowID);
        if (hwnd == nullptr && e.windowID == 0) hwnd = WindowUnderPointer(&x, &y);
        const Uint32 mask = SDL_BUTTON(e.button);
        // Released outside a window that could not capture the mouse: SDL
        // names no window, but the press that began there ends.
        if (hwnd == nullptr && e.state == SDL_RELEASED) hwnd = WindowHolding(mask, &x, &y);
        NativeWindow* w = Find(hwnd);
        if (w == nullptr) return;
        int button;
        switch (e.button) {
            case SDL_BUTTON_LEFT: button = 0; break;
            case SDL_BUTTON_RIGHT: button = 1; break;
            case SDL_BUTTON_MIDDLE: button = 2; break;
            default: return;
        }
        if (e.state == SDL_PRESSED) {
            w->buttonsDown |= mask;
        } else {
            w->buttonsDown &= ~mask;
        }
        win32::NotifyMouseButton(hwnd, button, e.state == SDL_PRESSED, x, y);
    }

    // SDL_QUIT comes from SIGINT or SIGTERM (SDL's handlers, and the
    // hang-up's) or, on Wayland, from a connection that failed.
    void HandleQuit() {
        for (const auto& [hwnd, w] : windows_) {
            if (const int error = WaylandError(w.window)) {
                DisplayLost("the display was lost (" + DisplayVariables() + "): the compositor connection failed: " + std::strerror(error));
            }
        }
        // A signal: ask every window to close, as a user would.
        std::vector<HWND> all;
        for (const auto& entry : windows_) all.push_back(entry.first);
        for (HWND hwnd : all) win32::NotifyCloseRequest(hwnd);
    }

    void Handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_WINDOWEVENT:
                HandleWindowEvent(event.window);
                break;
            case SDL_MOUSEMOTION:
                EndLostPresses(event.motion.state);
                if (const HWND hwnd = ByWindowId(event.motion.windowID)) {
                    win32::NotifyMouseMove(hwnd, event.motion.x, event.motion.y);
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                HandleButton(event.button);
                break;
            case SDL_MOUSEWHEEL:
                HandleWheel(event.wheel);
                break;
            case SDL_QUIT:
                HandleQuit();
                break;
            default:
                break;
        }
    }

    const bool wayland_;
    std::string lastError_;
    std::unordered_map<HWND, NativeWindow> windows_;
    std::unordered_map<Uint32, HWND> byId_;
};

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
    if (std::strcmp(driver, "x11") == 0) WatchX11Connection();
    CloseOnHangUp();
    if (error != nullptr) error->clear();
    return std::make_unique<SdlBackend>(driver);
}

}  // namespace sdl
