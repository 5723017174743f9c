// Input: SDL's events turned into the window layer's Notify* reports, and
// the capture of the mouse kept in step with what SDL grants.
#include "sdl_backend_impl.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sdl {
namespace {


// Wheel notches beyond this would not fit the 16-bit delta of WM_MOUSEWHEEL.
constexpr int kMaxWheelNotches = 32767 / WHEEL_DELTA;

}  // namespace

void SdlBackend::PumpEvents(int timeoutMs) {
    SDL_Event event;
    if (timeoutMs != 0 && SDL_PollEvent(nullptr) == 0) {
        const int got = timeoutMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeoutMs);
        if (got != 0) Handle(event);
    }
    // Reads what the display sent, then takes every queued event. Not
    // SDL_PollEvent: it stops at the end-of-poll marker SDL keeps in its
    // queue, and a wait that only looked (WaitForEvent) can leave that
    // marker ahead of the very events that ended the wait.
    SDL_PumpEvents();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Handle(event);
    SDL_FlushEvent(SDL_POLLSENTINEL);
}

void SdlBackend::HandleWindowEvent(const SDL_WindowEvent& e) {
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

void SdlBackend::HandleWheel(const SDL_MouseWheelEvent& e) {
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
HWND SdlBackend::WindowUnderPointer(int* x, int* y) const {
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

void SdlBackend::LoseCapture(HWND hwnd, NativeWindow* w) {
    w->captured = false;
    if (w->systemCaptured) SDL_CaptureMouse(SDL_FALSE);
    w->systemCaptured = false;
    win32::NotifyCaptureLost(hwnd);
}

// The window a press of `mask` was reported to, and the pointer in its
// client area (outside it, here).
HWND SdlBackend::WindowHolding(Uint32 mask, int* x, int* y) const {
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


// down but is not has been released where nothing reported it: a drag
// it held ends with a capture loss.
void SdlBackend::EndLostPresses(Uint32 held) {
    for (auto& [hwnd, w] : windows_) {
        if ((w.buttonsDown & ~held) == 0) continue;
        w.buttonsDown &= held;
        if (w.captured) LoseCapture(hwnd, &w);
    }
}

void SdlBackend::HandleButton(const SDL_MouseButtonEvent& e) {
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
void SdlBackend::HandleQuit() {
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

void SdlBackend::Handle(const SDL_Event& event) {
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

}  // namespace sdl
