/*
 * Wraps another backend, replacing its event pumping with a test's script and keeping a copy of
 * the last presented frame. The script runs only between successful creation and destruction of
 * the window.
 */
#include "scripted_backend.h"

#include <headless.h>

#include <cstring>

namespace reliability {

ScriptedBackend::ScriptedBackend(Script script, std::unique_ptr<win32::Backend> inner)
    : ForwardingBackend(inner != nullptr ? std::move(inner) : headless::MakeBackend()),
      script_(std::move(script)) {}

bool ScriptedBackend::CreateNativeWindow(HWND hwnd, const char* title, int width, int height) {
    if (!Inner().CreateNativeWindow(hwnd, title, width, height)) return false;
    hwnd_ = hwnd;
    return true;
}

void ScriptedBackend::DestroyNativeWindow(HWND hwnd) {
    Inner().DestroyNativeWindow(hwnd);
    if (hwnd == hwnd_) hwnd_ = nullptr;
}

void ScriptedBackend::ShowNativeWindow(HWND hwnd, int cmdShow) {
    // Latches: a later hide does not reset it.
    shown = shown || cmdShow != SW_HIDE;
    Inner().ShowNativeWindow(hwnd, cmdShow);
}

void ScriptedBackend::PumpEvents(int /*timeoutMs*/) {
    // Counts pumps without a window too, so the script's first call may see a number above 1. The
    // inner backend's PumpEvents is not called.
    ++pumps;
    if (hwnd_ != nullptr && script_) script_(pumps, hwnd_);
}

bool ScriptedBackend::Present(HWND hwnd, const win32::FrameImage& frame) {
    if (!Inner().Present(hwnd, frame)) return false;
    // Checked after the inner Present, so a refused format leaves the previous copy and the count
    // untouched.
    if (frame.format != win32::PixelFormat::X8R8G8B8 && frame.format != win32::PixelFormat::A8R8G8B8) return false;
    lastWidth = frame.width;
    lastHeight = frame.height;
    lastFrame.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    const auto* base = static_cast<const unsigned char*>(frame.pixels);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            std::uint32_t p;
            // Rows advance by pitchBytes, which may exceed four times the width; the copy is
            // packed and opaque, 0x00123456 becoming 0xFF123456.
            std::memcpy(&p, base + frame.pitchBytes * static_cast<std::size_t>(y) + 4 * static_cast<std::size_t>(x), 4);
            lastFrame[static_cast<std::size_t>(y) * frame.width + x] = 0xFF000000u | (p & 0x00FFFFFFu);
        }
    }
    ++presents;
    return true;
}

}  // namespace reliability
