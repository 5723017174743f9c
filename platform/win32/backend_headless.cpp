// Native windows without a display: each native window is a little state (size,
// shown, capture, where the mouse last was), input arrives only when a test
// or tool calls the functions in headless.h, and presented frames are kept
// for reading back.
#include <frame_pixels.h>
#include <headless.h>

#include "testing/win32_testing.h"

#include <cstring>
#include <unordered_map>

namespace headless {
namespace {

// Lives in the backend's window map from creation to destruction. A pointer to one stays good
// while other windows come and go, since the map does not move its elements, but not past its own
// window's destruction.
struct NativeWindow {
    int width = 0;
    int height = 0;
    bool shown = false;
    bool captured = false;
    int mouseX = 0;
    int mouseY = 0;
};

// The fields stand in the public part because the free functions below set and read them directly;
// the window map stays private and is reached through Find.
class HeadlessBackend final : public win32::Backend {
public:
    const char* Name() const override { return "headless"; }

    bool CreateNativeWindow(HWND hwnd, const char* /*title*/, int clientWidth,
                            int clientHeight) override {
        // One shot: the flag is cleared before returning, so the next creation goes through. It is
        // tested before the handle, so a call with a null handle uses it up too.
        if (failNextCreation_) {
            failNextCreation_ = false;
            return false;
        }
        if (hwnd == nullptr) return false;
        NativeWindow& w = windows_[hwnd];
        // A handle that is still in the map starts over: its shown and captured flags and mouse
        // position do not carry into the new window.
        w = NativeWindow{};
        w.width = clientWidth > 0 ? clientWidth : 0;
        w.height = clientHeight > 0 ? clientHeight : 0;
        return true;
    }

    void DestroyNativeWindow(HWND hwnd) override { windows_.erase(hwnd); }

    void ShowNativeWindow(HWND hwnd, int cmdShow) override {
        // Any command but SW_HIDE counts as shown, a minimising one included.
        if (NativeWindow* w = Find(hwnd)) w->shown = cmdShow != SW_HIDE;
    }

    void SetNativeCapture(HWND hwnd, bool captured) override {
        if (NativeWindow* w = Find(hwnd)) w->captured = captured;
    }

    // Returns at once whatever the timeout, since no event can come from here.
    void PumpEvents(int /*timeoutMs*/) override {}

    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        // A refused frame leaves the last frame and the count as they were.
        if (Find(hwnd) == nullptr || !Plausible(frame)) return false;
        lastFrame_ = frame;
        if (!lastFrame_.keepAlive) KeepACopy(&lastFrame_);
        ++presents_;
        return true;
    }

    win32::DisplayInfo Display() const override { return display_; }
    // With this answer a PresentGate settles on its policy None, so presents here never sleep or
    // wait for input.
    win32::PresentPacing Pacing() const override { return win32::PresentPacing::None; }

    NativeWindow* Find(HWND hwnd) {
        auto it = windows_.find(hwnd);
        return it == windows_.end() ? nullptr : &it->second;
    }

    win32::DisplayInfo display_{1024, 768, 60, win32::PixelFormat::X8R8G8B8};
    bool failNextCreation_ = false;
    std::uint64_t presents_ = 0;
    win32::FrameImage lastFrame_;

private:
    static bool Plausible(const win32::FrameImage& frame) {
        const int bpp = win32::BytesPerPixel(frame.format);
        // The zero test must come before the division below. Dividing the pitch avoids a product
        // that could overflow: 100 pixels of 4 bytes pass with a pitch of 400, while 399 / 4 gives
        // 99 and is refused.
        return frame.pixels != nullptr && bpp != 0 && frame.width > 0 && frame.height > 0 &&
               frame.pitchBytes / static_cast<std::size_t>(bpp) >=
                   static_cast<std::size_t>(frame.width);
    }

    // A frame nobody owns may go away when Present returns; keep our own,
    // packed row after row.
    static void KeepACopy(win32::FrameImage* frame) {
        const auto bpp = static_cast<std::size_t>(win32::BytesPerPixel(frame->format));
        const std::size_t rowBytes = static_cast<std::size_t>(frame->width) * bpp;
        const std::size_t rows = static_cast<std::size_t>(frame->height);
        auto copy = std::shared_ptr<unsigned char[]>(new unsigned char[rowBytes * rows]);
        const auto* src = static_cast<const unsigned char*>(frame->pixels);
        for (std::size_t y = 0; y < rows; ++y) {
            // Only the pixels of a row are read, not its padding. With 3 pixels of 2 bytes and a
            // pitch of 8, row 1 is read at byte 8 and written at byte 6.
            std::memcpy(copy.get() + y * rowBytes, src + y * frame->pitchBytes, rowBytes);
        }
        frame->pixels = copy.get();
        // The pitch has to change together with the pointer, or readers would step over padding
        // the copy does not have.
        frame->pitchBytes = rowBytes;
        // Shares ownership with `copy`, so the array outlives this function and lasts as long as
        // any copy of the frame does.
        frame->keepAlive = std::shared_ptr<const void>(copy, copy.get());
    }

    std::unordered_map<HWND, NativeWindow> windows_;
};

// The installed backend when it is a headless one, else null.
HeadlessBackend* Active() { return dynamic_cast<HeadlessBackend*>(win32::InstalledBackend()); }

// The native side of a window made by a headless backend, else null.
NativeWindow* Native(HWND hwnd) {
    // Asks for the window's own backend, not the installed one as Active does. The cast gives null
    // for a null backend as well as for another kind.
    auto* backend = dynamic_cast<HeadlessBackend*>(win32::BackendOf(hwnd));
    return backend != nullptr ? backend->Find(hwnd) : nullptr;
}

void Button(HWND hwnd, int button, bool down, int x, int y) {
    NativeWindow* w = Native(hwnd);
    if (w == nullptr) return;
    // Stored before the notification, so a later Wheel reports this place; `w` is not used
    // afterwards, when a handler might have destroyed the window.
    w->mouseX = x;
    w->mouseY = y;
    win32::NotifyMouseButton(hwnd, button, down, x, y);
}

}  // namespace

std::unique_ptr<win32::Backend> MakeBackend() { return std::make_unique<HeadlessBackend>(); }

void Install() {
    // Forget the windows first, while the backend that made them is still there.
    win32::ResetForTesting();
    // The new backend starts with no windows, a count of zero and the default display.
    win32::InstallBackend(MakeBackend());
}

void FailNextWindowCreation() {
    if (HeadlessBackend* backend = Active()) backend->failNextCreation_ = true;
}

void SetDisplay(const win32::DisplayInfo& info) {
    if (HeadlessBackend* backend = Active()) backend->display_ = info;
}

void MouseMove(HWND hwnd, int x, int y) {
    NativeWindow* w = Native(hwnd);
    if (w == nullptr) return;
    w->mouseX = x;
    w->mouseY = y;
    win32::NotifyMouseMove(hwnd, x, y);
}

void LeftDown(HWND hwnd, int x, int y) { Button(hwnd, 0, true, x, y); }
void LeftUp(HWND hwnd, int x, int y) { Button(hwnd, 0, false, x, y); }
void RightDown(HWND hwnd, int x, int y) { Button(hwnd, 1, true, x, y); }
void RightUp(HWND hwnd, int x, int y) { Button(hwnd, 1, false, x, y); }

void Wheel(HWND hwnd, int delta) {
    NativeWindow* w = Native(hwnd);
    if (w == nullptr) return;
    // A wheel turn brings no position of its own: it takes the one left by the last move or
    // button, or 0, 0 before any.
    win32::NotifyMouseWheel(hwnd, delta, w->mouseX, w->mouseY);
}

void Resize(HWND hwnd, int width, int height, int sizeType) {
    NativeWindow* w = Native(hwnd);
    if (w == nullptr) return;
    if (sizeType == SIZE_MINIMIZED) {
        // The stored size is left alone while the program is told 0 by 0.
        win32::NotifyResize(hwnd, SIZE_MINIMIZED, 0, 0);
        return;
    }
    w->width = width > 0 ? width : 0;
    w->height = height > 0 ? height : 0;
    win32::NotifyResize(hwnd, sizeType, w->width, w->height);
}

void LoseCapture(HWND hwnd) {
    NativeWindow* w = Native(hwnd);
    if (w == nullptr) return;
    // Cleared first, so NativeCaptured already says false while the program handles the loss.
    w->captured = false;
    win32::NotifyCaptureLost(hwnd);
}

void Close(HWND hwnd) {
    // Only passes on the request; the native window stays until DestroyNativeWindow is called.
    if (Native(hwnd) != nullptr) win32::NotifyCloseRequest(hwnd);
}

std::uint64_t PresentCount() {
    HeadlessBackend* backend = Active();
    return backend != nullptr ? backend->presents_ : 0;
}

win32::FrameImage LastFrame() {
    HeadlessBackend* backend = Active();
    return backend != nullptr ? backend->lastFrame_ : win32::FrameImage{};
}

// Gives an empty result, not an error, for a frame it cannot read: no pixels, no size, another
// format or too short a pitch.
Pixels ToArgb(const win32::FrameImage& frame) {
    Pixels out;
    const bool wide = frame.format == win32::PixelFormat::X8R8G8B8 ||
                      frame.format == win32::PixelFormat::A8R8G8B8;
    const bool narrow = frame.format == win32::PixelFormat::R5G6B5;
    if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 || (!wide && !narrow)) {
        return out;
    }
    const std::size_t width = static_cast<std::size_t>(frame.width);
    if (frame.pitchBytes < width * (wide ? 4 : 2)) return out;
    out.width = frame.width;
    out.height = frame.height;
    // Sized once for every pixel, so `dst` can run through it without a check: the loops write
    // exactly width times height values.
    out.argb.resize(width * static_cast<std::size_t>(frame.height));
    const auto* base = static_cast<const unsigned char*>(frame.pixels);
    std::uint32_t* dst = out.argb.data();
    for (int y = 0; y < frame.height; ++y) {
        const unsigned char* row = base + frame.pitchBytes * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < width; ++x) {
            if (narrow) {
                std::uint16_t p;
                // Copied byte by byte because nothing here requires the rows to be aligned for a
                // 16-bit read.
                std::memcpy(&p, row + 2 * x, sizeof p);
                *dst++ = win32::WidenR5G6B5(p);
            } else {
                std::uint32_t p;
                // A stored 0x80123456 comes out as 0xFF123456.
                std::memcpy(&p, row + 4 * x, sizeof p);
                *dst++ = 0xFF000000u | (p & 0x00FFFFFFu);  // a window shows no alpha
            }
        }
    }
    return out;
}

Pixels LastFrameArgb() { return ToArgb(LastFrame()); }

bool NativeCaptured(HWND hwnd) {
    const NativeWindow* w = Native(hwnd);
    return w != nullptr && w->captured;
}

bool NativeShown(HWND hwnd) {
    const NativeWindow* w = Native(hwnd);
    return w != nullptr && w->shown;
}

}  // namespace headless
