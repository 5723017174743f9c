// The browser backend: the window is the page's canvas. Built only with
// Emscripten, together with the page's half in backend_web.js.
//
// - One window per page: the canvas with id "quorvalene" inside its frame
//   (the element with id "quorvalene-frame", which the user can resize).
// - The client area is the canvas, drawn 1:1 into canvas pixels (CSS pixels,
//   whatever the device pixel ratio), so a frame is the desktop's frame.
// - The page's title is the window's title.
// - A hidden page (another tab, a minimised browser) is a minimised window.
// - Present paces frames by the rule every backend follows (present_pacing.h)
//   and hands control back to the browser while it waits (Asyncify), so a
//   blocking loop keeps the page alive and an idle page sleeps.
#pragma once

#include <win32_backend.h>

#include <memory>

namespace web {

// Makes the browser backend (to hand to win32::InstallBackend).
std::unique_ptr<win32::Backend> MakeBackend();

// The window the page's canvas shows, or null before it opens and after it
// closes: for what the page asks of the program between frames.
HWND CanvasWindow();

}  // namespace web
