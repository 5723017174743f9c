// The headless backend: windows without a display. Tests and tools drive it
// like a user would (moves, presses, the wheel, resizes, closing) and read
// back every frame the device presents. Nothing here waits for a refresh.
#pragma once

#include <win32_backend.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace headless {

// Makes a headless backend (to hand to win32::InstallBackend).
std::unique_ptr<win32::Backend> MakeBackend();

// The helpers below act on the installed backend (or the window's own, for
// those that take a window) when it is a headless one, and do nothing else.

// Makes the next native window creation fail, as a display that refuses a
// window would, so CreateWindowExA returns NULL. Only the next one.
void FailNextWindowCreation();

// The desktop the backend reports (size, refresh, pixel format). Affects
// later Display() calls.
void SetDisplay(const win32::DisplayInfo& info);

// --- Input, as a user would produce it. Each queues the messages the window
// would get; the mouse buttons' state is tracked so MK_ flags are right.
void MouseMove(HWND hwnd, int x, int y);
void LeftDown(HWND hwnd, int x, int y);
void LeftUp(HWND hwnd, int x, int y);
void RightDown(HWND hwnd, int x, int y);
void RightUp(HWND hwnd, int x, int y);
void Wheel(HWND hwnd, int delta);
void Resize(HWND hwnd, int width, int height, int sizeType = SIZE_RESTORED);
void LoseCapture(HWND hwnd);
void Close(HWND hwnd);

// --- What was shown.
std::uint64_t PresentCount();
// The last presented frame (pixels null before the first present). The pixels
// stay valid as long as the returned object is held.
win32::FrameImage LastFrame();
// The last frame converted to 0xFFRRGGBB, row after row (empty before the
// first present).
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};
Pixels LastFrameArgb();
// Any frame converted the same way (empty for a frame without pixels, with a
// pitch too short for its width, or in an unknown format).
Pixels ToArgb(const win32::FrameImage& frame);

// Whether the window layer currently believes the mouse is captured, and
// whether the native window is shown.
bool NativeCaptured(HWND hwnd);
bool NativeShown(HWND hwnd);

}  // namespace headless
