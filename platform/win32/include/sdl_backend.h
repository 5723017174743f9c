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

}  // namespace sdl
