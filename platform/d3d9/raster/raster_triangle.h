// Screen-space triangles: culling, then depth-tested spans, flat or gouraud.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster.h"
#include "raster_coverage.h"

namespace raster::detail {

struct ScreenVertex {  // plain data, like ClipVertex
    FixedPoint pos;
    double z;          // viewport depth, within [0, 1]
    double q;          // 1 / clip w, for perspective-correct colour
    double colorQ[4];  // colour channels (0..255) times q
};

struct TriangleTarget {
    std::uint8_t* color = nullptr;
    std::size_t colorPitch = 0;
    ColorFormat format = ColorFormat::X8R8G8B8;
    std::uint8_t* depth = nullptr;  // null: no depth test and no depth write
    std::size_t depthPitch = 0;
    Compare zFunc = Compare::LessEqual;
    bool zWrite = true;
    Cull cull = Cull::None;
    Rect clip;  // inside both targets
    // Inside `clip`: the pixels that are stored. Everything else, where each
    // span starts and the depth of each pixel included, follows `clip`.
    Rect scissor;
    DepthSummary* depthSummary = nullptr;  // see DepthTarget
};

// `flatArgb` non-null: the whole triangle has that (lit) colour; otherwise
// colours are interpolated from the vertices.
void DrawScreenTriangle(const TriangleTarget& target, const ScreenVertex& v0, const ScreenVertex& v1,
                        const ScreenVertex& v2, const std::uint32_t* flatArgb);

// What DrawScreenTriangle would cover, as a box within `target.clip`
// (empty when culled or degenerate).
Rect ScreenTriangleBounds(const TriangleTarget& target, const ScreenVertex& v0, const ScreenVertex& v1,
                               const ScreenVertex& v2);

}  // namespace raster::detail
