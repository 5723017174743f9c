/*
 * Keeps one entry per window, the device and present number last noted for it. NoteWindowShows
 * overwrites that entry, which ends an earlier device's claim; WindowStillShows compares both
 * values, and ForgetWindowsOf drops a device's entries.
 */
#include "window_table.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace d3d9sw {
namespace {

struct WindowShows {
    const void* device = nullptr;
    std::uint64_t present = 0;  // that device's count of its presents
};

// A handful of windows at most: a list is enough.
std::vector<std::pair<HWND, WindowShows>>& Table() {
    static std::vector<std::pair<HWND, WindowShows>> shown;
    return shown;
}

// The pointer goes into the vector, so a later push_back or erase can invalidate it.
WindowShows* Find(HWND window) {
    for (auto& [w, shows] : Table()) {
        if (w == window) return &shows;
    }
    return nullptr;
}

}  // namespace

void NoteWindowShows(HWND window, const void* device, std::uint64_t present) {
    if (WindowShows* shows = Find(window)) *shows = WindowShows{device, present};
    else Table().push_back({window, WindowShows{device, present}});
}

bool WindowStillShows(HWND window, const void* device, std::uint64_t present) {
    const WindowShows* shows = Find(window);
    return shows != nullptr && shows->device == device && shows->present == present;
}

// Devices are compared by address alone, so a stale entry could match a new device at the same
// address.
void ForgetWindowsOf(const void* device) {
    auto& shown = Table();
    shown.erase(std::remove_if(shown.begin(), shown.end(), [&](const auto& e) { return e.second.device == device; }),
                shown.end());
}

}  // namespace d3d9sw
