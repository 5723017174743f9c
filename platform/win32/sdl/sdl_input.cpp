// Input: SDL's events turned into the window layer's Notify* reports, and
// the capture of the mouse kept in step with what SDL grants. On X11 the
// pointer's reports come from the server's events (sdl_x11_pointer.cpp).
#include "sdl_backend_impl.h"

#include <SDL_syswm.h>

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
    EndIfX11WindowGone();
}

void SdlBackend::HandleWindowEvent(const SDL_WindowEvent& e) {
    const HWND hwnd = ByWindowId(e.windowID);
    NativeWindow* w = Find(hwnd);
    if (w == nullptr) return;
    switch (e.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // In device pixels, at the scale the window has now.
            const bool maximized = (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MAXIMIZED) != 0;
            FollowScale(hwnd, w, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, true);
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
            win32::NotifyResize(hwnd, SIZE_MINIMIZED, 0, 0);
            break;
        case SDL_WINDOWEVENT_SHOWN:
            w->stale = true;  // mapped again: the next present sends it all
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            w->stale = true;
            w->painted = false;
            FollowScale(hwnd, w, e.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED, true);
            break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            // Onto an output of another scale, perhaps.
            FollowScale(hwnd, w, SIZE_RESTORED, false);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // A new scale comes with an expose on some desktops.
            FollowScale(hwnd, w, SIZE_RESTORED, false);
            // After a size change there is nothing to repaint from; the
            // next frame, at most a refresh away, paints it all.
            w->stale = true;
            if (w->renderer != nullptr) {
                Repaint(w);
            } else if (w->painted && SDL_UpdateWindowSurface(w->window) == 0) {
                w->stale = false;
            }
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
    const NativeWindow* w = Find(hwnd);
    if (w == nullptr) return;
    // One message a step, each a notch, as the page makes them (wheel_steps.h).
    const double precise = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.preciseY : e.preciseY;
    const int notches = std::clamp(wheel_.Take(precise, e.timestamp), -kMaxWheelNotches, kMaxWheelNotches);
    if (notches == 0) return;
    int x = 0;
    int y = 0;
#if SDL_VERSION_ATLEAST(2, 26, 0)
    x = e.mouseX;
    y = e.mouseY;
#else
    SDL_GetMouseState(&x, &y);
#endif
    win32::NotifyMouseWheel(hwnd, notches * WHEEL_DELTA, ToDevice(*w, x), ToDevice(*w, y));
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
    win32::NotifyMouseButton(hwnd, button, e.state == SDL_PRESSED, ToDevice(*w, x), ToDevice(*w, y));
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

// On X11 the pointer is read from the server's events (SDL_SYSWMEVENT,
// sdl_x11_pointer.cpp): SDL's own reports of it carry where SDL last saw
// the pointer, and it drops the moves outside a window it does not capture.
// A touch SDL reports as the mouse is still taken from SDL.
bool SdlBackend::FromSdlPointer(Uint32 which) const { return wayland_ || which == SDL_TOUCH_MOUSEID; }

void SdlBackend::Handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            HandleWindowEvent(event.window);
            break;
        case SDL_MOUSEMOTION:
            if (!FromSdlPointer(event.motion.which)) break;
            EndLostPresses(event.motion.state);
            if (const HWND hwnd = ByWindowId(event.motion.windowID)) {
                const NativeWindow& w = *Find(hwnd);
                win32::NotifyMouseMove(hwnd, ToDevice(w, event.motion.x), ToDevice(w, event.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (FromSdlPointer(event.button.which)) HandleButton(event.button);
            break;
        case SDL_MOUSEWHEEL:
            if (FromSdlPointer(event.wheel.which)) HandleWheel(event.wheel);
            break;
        case SDL_SYSWMEVENT:  // X11 only (WatchX11WindowLoss)
            if (event.syswm.msg == nullptr) break;
            if (IsX11PointerEvent(event.syswm.msg->msg.x11.event.type)) {
                HandleX11Pointer(*event.syswm.msg);
            } else {
                HandleX11Event(*event.syswm.msg);
            }
            break;
        case SDL_QUIT:
            HandleQuit();
            break;
        default:
            break;
    }
}

}  // namespace sdl
