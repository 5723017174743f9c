// The shortest complete backend; docs/backends.md says how to grow it into
// a real one. Each function says what a backend with a display does there.
#include <frame_pixels.h>
#include <stub_backend.h>

#include <unordered_set>

namespace stub {
namespace {

class StubBackend final : public win32::Backend {
public:
    const char* Name() const override { return "stub"; }

    // --- The window face -------------------------------------------------------

    // Make the native window, hidden, with this client size; set LastError's
    // answer when the display refuses it.
    bool CreateNativeWindow(HWND hwnd, const char* /*title*/, int /*clientWidth*/,
                            int /*clientHeight*/) override {
        return hwnd != nullptr && windows_.insert(hwnd).second;
    }
    void DestroyNativeWindow(HWND hwnd) override { windows_.erase(hwnd); }
    // Show, hide, minimise or maximise it as cmdShow says.
    void ShowNativeWindow(HWND /*hwnd*/, int /*cmdShow*/) override {}
    // Grab the pointer so moves outside the window still arrive.
    void SetNativeCapture(HWND /*hwnd*/, bool /*captured*/) override {}
    // Read the display's events and report each with win32::Notify*; wait
    // up to timeoutMs for the first. Answer true from CanWaitForEvents once
    // events can arrive by themselves.
    void PumpEvents(int /*timeoutMs*/) override {}

    // --- The display face -------------------------------------------------------

    // Take the frame (frame_pixels.h reads it: CopyRect, ChangedRows,
    // ClippedDamage) and send it; false only when it cannot be taken.
    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        return windows_.count(hwnd) != 0 && frame.pixels != nullptr && frame.width > 0 && frame.height > 0 &&
               win32::BytesPerPixel(frame.format) != 0 &&
               frame.pitchBytes >= static_cast<std::size_t>(frame.width) * win32::BytesPerPixel(frame.format);
    }
    // The desktop's size, refresh rate and pixel layout.
    win32::DisplayInfo Display() const override {
        return win32::DisplayInfo{640, 480, win32::kFallbackRefreshHz, win32::PixelFormat::X8R8G8B8};
    }
    // Device, for a display whose presents return at once: the device then
    // waits in WaitForEvent, which such a backend implements on its events.
    win32::PresentPacing Pacing() const override { return win32::PresentPacing::None; }

private:
    std::unordered_set<HWND> windows_;
};

}  // namespace

std::unique_ptr<win32::Backend> MakeBackend() { return std::make_unique<StubBackend>(); }

}  // namespace stub
