// What the SDL backend's files share: the native window record and the
// backend class. Each file defines one job of it:
//   sdl_display.cpp  opening the display, choosing the driver, the lost-display handler
//   sdl_windows.cpp  making, showing and finding native windows; the desktop's mode
//   sdl_input.cpp    SDL's events turned into Notify* reports
//   sdl_present.cpp  frames copied into the window surface and sent
//   sdl_render_present.cpp  frames through a renderer, at device pixels (Wayland)
//   sdl_scale.cpp    the window's scale: its DPI and device-pixel size, kept in step
//   sdl_wait.cpp     the wait of a paced present
//   sdl_x11_window_loss.cpp  the window destroyed by another X client
//   sdl_x11_pointer.cpp  the pointer on X11, from the server's own events
// Private to the backend: nothing outside platform/win32/sdl/ includes it.
#pragma once

#include "wheel_steps.h"

#include <sdl_backend.h>

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace sdl {

struct NativeWindow {
    SDL_Window* window = nullptr;
    bool captured = false;         // the window layer asked for the capture
    bool systemCaptured = false;   // and SDL granted it (not without focus)
    Uint32 buttonsDown = 0;        // SDL_BUTTON masks reported pressed here
    unsigned long x11Window = 0;   // the X server's window, on X11 (0 elsewhere)
    // The window may not show its surface (shown, exposed, resized, a failed
    // update): the next present sends the whole surface.
    bool stale = true;
    // The window surface holds the last frame; false once a size change has
    // made SDL drop it, so an expose has nothing to repaint from.
    bool painted = false;
    // Wraps the frame's pixels for stretching or converting blits; remade
    // only when the frame's shape changes.
    SDL_Surface* source = nullptr;

    // --- Scale. The client area is in device pixels. On X11 the window is
    // made at its size in device pixels (sdl_scale.cpp has the DPI); on
    // Wayland SDL's window is in logical units and a renderer draws its
    // buffer at device pixels, so SDL's coordinates are scaled by `unit`.
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    double unit = 1;      // device pixels per SDL window coordinate
    int pixelWidth = 0;   // the client size last reported, device pixels
    int pixelHeight = 0;
    SDL_Renderer* renderer = nullptr;  // Wayland: the window's buffer
    SDL_Texture* texture = nullptr;    // the last frame, at the frame's size
    int textureWidth = 0;
    int textureHeight = 0;
    Uint32 textureFormat = 0;
};

// --- sdl_display.cpp ---------------------------------------------------------

// The text on one line, for an error message.
std::string OneLine(std::string text);
// "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-1", or both, for an error message.
std::string DisplayVariables();
// The display went away under the program: the handler's last words, then
// the process ends with status 1.
[[noreturn]] void DisplayLost(const std::string& reason);
// The error a Wayland connection has failed with (0: none).
int WaylandError(SDL_Window* window);
// What SetAppIdentity was given.
const AppIdentity& Identity();

// --- sdl_x11_window_loss.cpp -------------------------------------------------

// Before SDL starts, where it may choose X11: the X error handler below
// installed first, so that SDL keeps it as the one to go back to. SDL puts
// back the handler it found when it shuts down, before it closes its
// connections, and errors still on their way are read then.
void HandleX11ErrorsFirst();
// On X11, once SDL is up: a window's DestroyNotify queued (SDL_SYSWMEVENT),
// and X errors naming a window that is gone noted instead of ending the
// process.
void WatchX11WindowLoss();
// The X server's window of an SDL window, or 0 on another driver.
unsigned long X11WindowOf(SDL_Window* window);

// --- sdl_x11_pointer.cpp -----------------------------------------------------

// On X11, before the window is shown: SDL reads its display's EnterNotify
// events as the motion they also are (SDL ends the pointer's grab, a drag's,
// on every EnterNotify it reads), and XInput2 moves can be told apart.
void ReadX11PointerEvents(SDL_Window* window);
// In SDL's event filter: whether an X event SDL hands on is one the backend
// reports the pointer from; an XInput2 move becomes its core MotionNotify.
bool KeepX11PointerEvent(SDL_SysWMmsg* msg);
// Whether a kept X event's type is the pointer's.
bool IsX11PointerEvent(int type);

// --- The backend ---------------------------------------------------------------

class SdlBackend final : public win32::Backend {
public:
    explicit SdlBackend(const char* driver);
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;
    ~SdlBackend() override;

    // sdl_windows.cpp
    const char* Name() const override { return "sdl2"; }
    bool CreateNativeWindow(HWND hwnd, const char* title, int clientWidth, int clientHeight) override;
    std::string LastError() const override { return lastError_; }
    void DestroyNativeWindow(HWND hwnd) override;
    void ShowNativeWindow(HWND hwnd, int cmdShow) override;
    void SetNativeCapture(HWND hwnd, bool captured) override;
    bool NativeWindowVisible(HWND hwnd) override;
    win32::DisplayInfo Display() const override;
    win32::PresentPacing Pacing() const override { return win32::PresentPacing::Device; }

    // sdl_input.cpp
    void PumpEvents(int timeoutMs) override;
    bool CanWaitForEvents() const override { return true; }

    // sdl_wait.cpp
    bool WaitForEvent(std::int64_t timeoutNs) override;

    // sdl_present.cpp
    bool Present(HWND hwnd, const win32::FrameImage& frame) override;
    // Present reads beyond the damage only through CopyChangedRows and
    // BlitWhole, after asking for the whole frame.
    bool CompletesPartialFrames() const override { return true; }

    // sdl_scale.cpp: SDL coordinates of the window as client (device) pixels.
    static int ToDevice(const NativeWindow& w, int v);

private:
    // sdl_windows.cpp
    static bool HasSurface(SDL_Window* window);
    static void SetIcon(SDL_Window* window);
    const char* DisplayName() const { return wayland_ ? "Wayland" : "X11"; }
    NativeWindow* Find(HWND hwnd);
    HWND ByWindowId(Uint32 id) const;
    static void Release(NativeWindow* w);

    // sdl_scale.cpp
    UINT DesktopDpi(SDL_Window* window) const;
    // Reads the window's scale and device-pixel size again and tells the
    // window layer (NotifyDpi when the DPI changed, then NotifyResize) on a
    // size event, or on any other when either changed.
    void FollowScale(HWND hwnd, NativeWindow* w, int sizeType, bool sizeEvent);

    // sdl_render_present.cpp
    static bool MakeRenderer(NativeWindow* w, std::string* error);
    static bool PresentRendered(NativeWindow* w, const win32::FrameImage& frame, Uint32 format);
    static void Repaint(NativeWindow* w);

    // sdl_present.cpp
    static bool CopyChangedRows(NativeWindow* w, SDL_Surface* target, const win32::FrameImage& frame,
                                std::size_t rowBytes);
    static bool CopyDamage(NativeWindow* w, SDL_Surface* target, const win32::FrameImage& frame);
    static bool BlitWhole(NativeWindow* w, SDL_Surface* target, const win32::FrameImage& frame,
                          Uint32 format);

    // sdl_input.cpp
    void HandleWindowEvent(const SDL_WindowEvent& e);
    void HandleWheel(const SDL_MouseWheelEvent& e);
    HWND WindowUnderPointer(int* x, int* y) const;
    void LoseCapture(HWND hwnd, NativeWindow* w);
    HWND WindowHolding(Uint32 mask, int* x, int* y) const;
    void EndLostPresses(Uint32 held);
    void HandleButton(const SDL_MouseButtonEvent& e);
    void HandleQuit();
    bool FromSdlPointer(Uint32 which) const;
    void Handle(const SDL_Event& event);

    // sdl_x11_window_loss.cpp
    bool IsOwnX11Window(unsigned long xid) const;
    // A DestroyNotify of one of ours ends the program.
    void HandleX11Event(const SDL_SysWMmsg& msg);
    // After a pump: a window the server said is gone ends the program.
    void EndIfX11WindowGone();
    [[noreturn]] void WindowDestroyedElsewhere();

    // sdl_x11_pointer.cpp
    HWND ByX11Window(unsigned long xid) const;
    // A move, press, release or wheel notch at the place and with the
    // buttons the X server gave it.
    void HandleX11Pointer(const SDL_SysWMmsg& msg);

    const bool wayland_;
    WheelSteps wheel_;
    std::string lastError_;
    std::unordered_map<HWND, NativeWindow> windows_;
    std::unordered_map<Uint32, HWND> byId_;
};

}  // namespace sdl
