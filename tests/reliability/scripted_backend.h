// A headless backend with a script: every time the window layer pumps
// events, the next scripted report (a resize, a close, or nothing) is made.
// That drives CD3DBase::Create's own loop to an end without a display, the
// way a user's events would, whatever the loop does between pumps. Presented
// frames are kept for reading back.
#pragma once

#include <forwarding_backend.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace reliability {

class ScriptedBackend final : public win32::ForwardingBackend {
public:
    // Called with the pump's number (from 1) and the program's window.
    using Script = std::function<void(int pump, HWND hwnd)>;
    // The frames go on to `inner` (a fresh headless backend when null).
    explicit ScriptedBackend(Script script, std::unique_ptr<win32::Backend> inner = nullptr);

    const char* Name() const override { return "scripted"; }
    bool CreateNativeWindow(HWND hwnd, const char* title, int width, int height) override;
    void DestroyNativeWindow(HWND hwnd) override;
    void ShowNativeWindow(HWND hwnd, int cmdShow) override;
    void PumpEvents(int timeoutMs) override;
    bool Present(HWND hwnd, const win32::FrameImage& frame) override;

    int pumps = 0;
    int presents = 0;
    bool shown = false;
    // The last presented frame as 0xFFRRGGBB, row after row.
    std::vector<std::uint32_t> lastFrame;
    int lastWidth = 0, lastHeight = 0;

private:
    Script script_;
    HWND hwnd_ = nullptr;
};

}  // namespace reliability
