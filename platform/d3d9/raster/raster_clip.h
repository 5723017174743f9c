// Homogeneous clipping of triangles before the perspective divide.
#pragma once

#include "raster.h"
#include "raster_pixel.h"

namespace raster::detail {

// Plain data without initialisers: the clipper keeps arrays of these that
// need no clearing.
struct ClipVertex {
    double x, y, z, w;
    double color[4];  // 0..255, channels in Channel() order
};

// Inside where a*x + b*y + c*z + d*w + e >= 0.
struct ClipPlane {
    double a = 0, b = 0, c = 0, d = 0, e = 0;
    double Distance(const ClipVertex& v) const { return a * v.x + b * v.y + c * v.z + d * v.w + e; }
};

// Points closer to the eye plane than this are clipped, so the divide never
// sees w <= 0 and points behind the eye never wrap round to the front.
constexpr double kMinW = 1e-30;

// Beyond this many pixels outside the clip rect, x and y are clipped; a
// band this wide makes such clipping rare while keeping snapped vertices
// within the fixed-point range.
constexpr double kGuardBandPx = static_cast<double>(1 << 19);

constexpr int kClipPlaneCount = 7;
constexpr int kMaxClippedVertices = 16;

// w > 0, 0 <= z <= w, and x, y within the guard band around `clip`
// (pixels, through the viewport mapping). The viewport needs a non-zero size.
struct ClipVolume {
    ClipPlane planes[kClipPlaneCount];
};
ClipVolume MakeClipVolume(const Viewport& vp, const Rect& clip);

// The part of triangle `in` inside the volume as a convex polygon written to
// `out`; returns its vertex count (0 when nothing is left). Inputs must be
// finite. New vertices interpolate every attribute.
int ClipTriangle(const ClipVolume& volume, const ClipVertex in[3], ClipVertex out[kMaxClippedVertices]);

}  // namespace raster::detail
