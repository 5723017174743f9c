// Which device's present each window shows now, for the whole process (one
// thread, like the program). A device that presents after another one on
// the same window must not take the window's pixels for its own frame: it
// asks here whether the window still shows its last present.
#pragma once

#include <d3d9.h>

#include <cstdint>

namespace d3d9sw {

// `window` now shows present number `present` of `device`.
void NoteWindowShows(HWND window, const void* device, std::uint64_t present);
// True while nothing else has been shown in `window` since that present.
bool WindowStillShows(HWND window, const void* device, std::uint64_t present);
// The device is gone: no window shows anything of it.
void ForgetWindowsOf(const void* device);

}  // namespace d3d9sw
