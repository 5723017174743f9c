// The SDL2 backend: a real window on an X11 or Wayland display, for the
// program itself. Frames go through the window's own surface (on X11 shared
// memory, no GPU renderer; on Wayland a texture SDL keeps for it), and an
// unchanged frame sends nothing, so an idle window costs under 1 % of a core.
// A window SDL can give no surface is refused at creation (LastError).
#pragma once

#include <win32_backend.h>

#include <cstdint>
#include <memory>
#include <string>

namespace sdl {

// Opens SDL's video subsystem on a real display. Returns null and a one-line
// reason in *error (when error is not null) if there is none: no DISPLAY, a
// server that cannot be reached, or SDL settling for a driver that shows
// nothing (offscreen, dummy). The backend shuts SDL down when destroyed.
std::unique_ptr<win32::Backend> MakeBackend(std::string* error);

// How the desktop knows the program's windows: the id its menu entry is
// installed under (the Wayland app_id and the X11 WM_CLASS, so the
// compositor finds the entry and its icon) and the icon the window shows
// (_NET_WM_ICON on X11): `iconSize` x `iconSize` pixels 0xAARRGGBB, rows
// from the top, kept alive by the caller. Set before MakeBackend; without
// it SDL names the windows after the executable and shows no icon.
struct AppIdentity {
    const char* id = nullptr;
    const std::uint32_t* icon = nullptr;
    int iconSize = 0;
};
void SetAppIdentity(const AppIdentity& identity);

// Called once when the display goes away under the running program (the X
// server ends, the Wayland compositor dies), with a one-line reason that
// begins "the display was lost (DISPLAY=...)"; the
// process then ends with status 1 and nothing else runs. Without a handler
// the reason goes to stderr. SIGINT, SIGTERM and SIGHUP are not a lost
// display: they ask the windows to close.
using DisplayLostHandler = void (*)(const std::string& reason);
void SetDisplayLostHandler(DisplayLostHandler handler);

}  // namespace sdl
