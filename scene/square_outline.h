// Where the last frame drew the square: its outline in client pixels, as
// the ray of a click is built (the viewport's width and height, pixel
// centres at whole numbers), so a point inside it picks. For callers that
// have no pointer to click with, such as the page's Enter key.
#pragma once

#include "main_frame.h"

// At most the square's four corners and one more where the eye's plane cuts it.
inline constexpr int kSquareOutlineMaxPoints = 5;

// Writes the outline's corners in order, x then y, into `xy` and returns
// how many there are: 0 when the square is not drawn (no device, no buffer,
// transforms lost since a reset) or lies wholly behind the eye. Corners may
// lie outside the client area. Reads the buffer without changing the frame.
int SquareOutline(const CMainFrame& frame, float xy[2 * kSquareOutlineMaxPoints]);
