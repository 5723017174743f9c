// What the SDL backend's files share: the native window record and the
// backend class. Each file defines one job of it:
//   sdl_display.cpp  opening the display, choosing the driver, the lost-display handler
//   sdl_windows.cpp  making, showing and finding native windows; the desktop's mode
//   sdl_input.cpp    SDL's events turned into Notify* reports
//   sdl_present.cpp  frames copied into the window surface and sent
//   sdl_wait.cpp     the wait of a paced present
// Private to the backend: nothing outside platform/win32/sdl/ includes it.
#pragma once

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

private:
    // sdl_windows.cpp
    static bool HasSurface(SDL_Window* window);
    const char* DisplayName() const { return wayland_ ? "Wayland" : "X11"; }
    NativeWindow* Find(HWND hwnd);
    HWND ByWindowId(Uint32 id) const;
    static void Release(NativeWindow* w);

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
    void Handle(const SDL_Event& event);

    const bool wayland_;
    std::string lastError_;
    std::unordered_map<HWND, NativeWindow> windows_;
    std::unordered_map<Uint32, HWND> byId_;
};

}  // namespace sdl
