// A window backend for device tests that copies each frame into a surface
// of its own, only the damage when it holds the frame before (as the SDL
// backend does), and can be hidden.
//
// With `trustsDamage` it keeps no account of its own: whenever the device
// says where the frame changed it copies only that, so a window that lost
// its picture shows whatever the device claimed it still held. With
// `refuses` it turns frames down, and the window loses its picture.
#pragma once

#include <forwarding_backend.h>
#include <headless.h>
#include <win32_backend.h>
#include <win32_testing.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class CopyingBackend final : public win32::ForwardingBackend {
public:
    CopyingBackend() : ForwardingBackend(headless::MakeBackend()) {}
    const char* Name() const override { return "copying"; }
    win32::PresentPacing Pacing() const override { return win32::PresentPacing::None; }
    bool CompletesPartialFrames() const override { return completesPartialFrames; }
    bool NativeWindowVisible(HWND) override { return visible; }

    bool Present(HWND, const win32::FrameImage& f) override {
        const std::size_t bpp = f.format == win32::PixelFormat::R5G6B5 ? 2 : 4;
        if (refuses) {
            LosePicture();
            return false;
        }
        const bool keep = f.damage.known && (holdsFrame || trustsDamage) && f.width == width && f.height == height;
        if (!keep) {
            if (f.completeWhole) f.completeWhole();
            width = f.width;
            height = f.height;
            shown.assign(static_cast<std::size_t>(width) * height * bpp, 0);
            Copy(f, RECT{0, 0, width, height}, bpp);
        } else {
            for (int i = 0; i < f.damage.rectCount; ++i) Copy(f, f.damage.rects[i], bpp);
        }
        // A hidden window's surface is not on screen: the next frame sends it all.
        holdsFrame = visible;
        lastDamage = f.damage;
        ++presents;
        return true;
    }

    // What a compositor that drops a hidden window's surface does.
    void LosePicture() {
        std::fill(shown.begin(), shown.end(), std::uint8_t{0});
        holdsFrame = false;
    }

    bool visible = true;
    bool completesPartialFrames = true;  // as the SDL window does
    bool trustsDamage = false;
    bool refuses = false;
    bool holdsFrame = false;
    int width = 0, height = 0;
    std::vector<std::uint8_t> shown;
    int presents = 0;
    win32::FrameDamage lastDamage;  // of the last frame presented

private:
    void Copy(const win32::FrameImage& f, const RECT& r, std::size_t bpp) {
        const auto* src = static_cast<const std::uint8_t*>(f.pixels);
        const LONG x1 = std::max<LONG>(0, r.left), x2 = std::min<LONG>(r.right, f.width);
        if (x1 >= x2) return;
        for (LONG y = std::max<LONG>(0, r.top); y < std::min<LONG>(r.bottom, f.height); ++y) {
            std::memcpy(&shown[(static_cast<std::size_t>(y) * width + x1) * bpp], src + y * f.pitchBytes + x1 * bpp,
                        static_cast<std::size_t>(x2 - x1) * bpp);
        }
    }
};

// Clears the window layer, installs a fresh CopyingBackend (returned through
// `backend`) and makes a 200 x 200 window of class `className` on it.
inline HWND OpenCopyingWindow(const char* className, CopyingBackend** backend) {
    win32::ResetForTesting();
    auto owned = std::make_unique<CopyingBackend>();
    *backend = owned.get();
    win32::InstallBackend(std::move(owned));
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    return CreateWindowExA(0, className, "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                           nullptr);
}
