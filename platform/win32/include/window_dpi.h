// The screen scale a backend reports for a window, which GetDpiForWindow
// answers: 96 per unit of scale (scale 2 is 192). A backend whose client
// size is in device pixels says so here before it reports the size that
// comes with a new scale, as a DPI-aware window hears WM_DPICHANGED before
// its new WM_SIZE. A window never told stays at 96.
#pragma once

#include <windows.h>

namespace win32 {

// Scale 16: beyond any screen; keeps a logical pixel a sane number of them.
inline constexpr UINT kMaxDpi = 16 * USER_DEFAULT_SCREEN_DPI;

// 0 is ignored; values above kMaxDpi are taken as kMaxDpi.
void NotifyDpi(HWND hwnd, UINT dpi);

}  // namespace win32
