// A window whose picture the display will not take (a 3840 x 2160 window
// under a memory limit: no surface for it) stays black. The program goes
// on, retrying as the window changes; this says so once, with why, instead
// of leaving a silent black window.
#pragma once

#include <win32_backend.h>

#include <functional>
#include <memory>
#include <string>

namespace app {

// Wraps the backend that shows the window: when a frame is refused after
// one was taken (or before any), `say` gets one line, "the window's W x H
// picture could not be made: WHY; ...", WHY from `why` (the display's own
// reason). Nothing more is said until a frame is taken again.
std::unique_ptr<win32::Backend> WatchPictures(std::unique_ptr<win32::Backend> inner,
                                              std::function<std::string()> why,
                                              std::function<void(const std::string&)> say);

}  // namespace app
