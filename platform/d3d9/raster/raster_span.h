// One horizontal run of a flat-coloured triangle: depth test and write,
// then colour.
#pragma once

#include <cstdint>

#include "raster_pixel.h"

namespace raster::detail {

struct DepthSpan {
    std::uint16_t* pixels = nullptr;  // first pixel of the run; null: no test, no write
    Compare func = Compare::LessEqual;
    bool write = false;
};

// Depth of pixel i of a run that starts at z0: one float multiply and one
// add, so every path below computes the same bits.
inline float RunDepth(float z0, float dz, int i) { return z0 + static_cast<float>(i) * dz; }

// The definition, one pixel at a time.
template <class Pixel>
void FlatSpanScalar(Pixel* color, int count, Pixel value, float z0, float dz, const DepthSpan& depth) {
    for (int i = 0; i < count; ++i) {
        if (depth.pixels != nullptr) {
            const std::uint16_t z = DepthToUnorm16(RunDepth(z0, dz, i));
            if (!DepthPasses(depth.func, z, depth.pixels[i])) continue;
            if (depth.write) depth.pixels[i] = z;
        }
        color[i] = value;
    }
}

// A span routine specialised for one depth mode, with FlatSpanScalar's
// result (eight pixels at a time where SSE2 exists). `depth` is ignored
// without a depth test.
template <class Pixel>
using FlatSpanFn = void (*)(Pixel* color, int count, Pixel value, float z0, float dz, std::uint16_t* depth, bool write);

// Chosen once per triangle; `constantDepth` when dz is 0 along its rows.
template <class Pixel>
FlatSpanFn<Pixel> ChooseFlatSpan(bool depthTest, Compare func, bool constantDepth);

// Choose and run in one go.
template <class Pixel>
void FlatSpan(Pixel* color, int count, Pixel value, float z0, float dz, const DepthSpan& depth) {
    ChooseFlatSpan<Pixel>(depth.pixels != nullptr, depth.func, dz == 0.0f)(color, count, value, z0, dz, depth.pixels,
                                                                            depth.write);
}

extern template FlatSpanFn<std::uint32_t> ChooseFlatSpan<std::uint32_t>(bool, Compare, bool);
extern template FlatSpanFn<std::uint16_t> ChooseFlatSpan<std::uint16_t>(bool, Compare, bool);

}  // namespace raster::detail
