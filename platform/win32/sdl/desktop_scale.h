// The desktop's scale, as the SDL backend takes it: pure rules, no display,
// so they are tested without one (tests/win32/desktop_scale_test.cpp).
//
// X11 has no scale of its own: toolkits read the desktop's from the Xft.dpi
// resource (96 is scale 1, 192 scale 2), and when the desktop sets none,
// from GDK_SCALE in the environment, the override GTK honours (a whole
// number). The window is made that many times its logical size, in device
// pixels, so any scale shows sharp; the DPI is rounded to the nearest
// quarter of a scale (a multiple of 24), as desktops offer 100 %, 125 %,
// 150 %..., and is never below 96.
#pragma once

#include <windows.h>

namespace sdl {

// The value of Xft.dpi in an X resource string ("Xft.dpi:\t192\n..."), 0
// when it has none or one that is not a number above 0.
double XftDpi(const char* resources);

// The window's DPI on X11 from the resource string (may be null) and
// GDK_SCALE's value (may be null).
UINT X11Dpi(const char* resources, const char* gdkScale);

// A logical size in device pixels at `dpi`, rounded to the nearest pixel.
int DevicePixels(int logical, UINT dpi);

}  // namespace sdl
