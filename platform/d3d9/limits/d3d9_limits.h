// The software device's size limits, in a header of their own with no
// dependencies, so code that must refuse what the device would refuse (the
// replay script's window sizes) uses the same number.
#pragma once

namespace d3d9sw {

// The largest side of a surface (back buffer, depth buffer) in pixels.
inline constexpr unsigned kMaxSurfaceSide = 16384;

}  // namespace d3d9sw
