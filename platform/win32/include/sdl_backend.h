// The SDL2 backend: a real window on an X11 or Wayland display, for the
// program itself. Frames go through the window's own surface (on X11 shared
// memory, no GPU renderer; on Wayland a texture SDL keeps for it), and an
// unchanged frame sends nothing, so an idle window costs under 1 % of a core.
// A window SDL can give no surface is refused at creation (LastError).
#pragma once

#include <win32_backend.h>

#include <memory>
#include <string>

namespace sdl {

// Opens SDL's video subsystem on a real display. Returns null and a one-line
// reason in *error (when error is not null) if there is none: no DISPLAY, a
// server that cannot be reached, or SDL settling for a driver that shows
// nothing (offscreen, dummy). The backend shuts SDL down when destroyed.
std::unique_ptr<win32::Backend> MakeBackend(std::string* error);

// Called once when the display goes away under the running program (the X
// server ends, the Wayland compositor dies), with a one-line reason that
// begins "the display was lost (DISPLAY=...)"; the
// process then ends with status 1 and nothing else runs. Without a handler
// the reason goes to stderr. SIGINT, SIGTERM and SIGHUP are not a lost
// display: they ask the windows to close.
using DisplayLostHandler = void (*)(const std::string& reason);
void SetDisplayLostHandler(DisplayLostHandler handler);

}  // namespace sdl
