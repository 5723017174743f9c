// Pixel values: colour packing per format, 16-bit depth, depth compares.
#pragma once

#include <cstdint>

#include "raster.h"

namespace raster::detail {

inline int BytesPerPixel(ColorFormat format) { return format == ColorFormat::R5G6B5 ? 2 : 4; }

// Channel k of a D3DCOLOR: 0 blue, 1 green, 2 red, 3 alpha.
inline int Channel(std::uint32_t argb, int k) { return static_cast<int>((argb >> (8 * k)) & 0xFFu); }

inline std::uint32_t PackArgb(int b, int g, int r, int a) {
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
           (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// The bits a pixel of `format` holds for a D3DCOLOR (low 16 bits for R5G6B5).
inline std::uint32_t ToFormat(std::uint32_t argb, ColorFormat format) {
    if (format != ColorFormat::R5G6B5) return argb;
    const std::uint32_t r = (argb >> 16) & 0xFFu, g = (argb >> 8) & 0xFFu, b = argb & 0xFFu;
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
}

// round(z * 65535) with z clamped to [0, 1]. Written as two selects so a
// NaN becomes 0 before the conversion, and so the SSE2 span path (max/min
// with the same operand order) gets the same bits.
inline std::uint16_t DepthToUnorm16(float z) {
    z = z > 0.0f ? z : 0.0f;
    z = z < 1.0f ? z : 1.0f;
    return static_cast<std::uint16_t>(static_cast<int>(z * 65535.0f + 0.5f));
}

inline bool DepthPasses(Compare func, std::uint16_t incoming, std::uint16_t stored) {
    switch (func) {
        case Compare::Never: return false;
        case Compare::Less: return incoming < stored;
        case Compare::Equal: return incoming == stored;
        case Compare::LessEqual: return incoming <= stored;
        case Compare::Greater: return incoming > stored;
        case Compare::NotEqual: return incoming != stored;
        case Compare::GreaterEqual: return incoming >= stored;
        case Compare::Always: return true;
    }
    return false;
}

// Rows must hold `width` pixels and start on a pixel boundary; anything else
// is not a surface this module can address safely.
inline bool UsableColor(const ColorTarget& t) {
    const std::size_t bpp = static_cast<std::size_t>(BytesPerPixel(t.format));
    return t.pixels != nullptr && t.width > 0 && t.height > 0 &&
           t.pitchBytes >= static_cast<std::size_t>(t.width) * bpp && t.pitchBytes % bpp == 0 &&
           reinterpret_cast<std::uintptr_t>(t.pixels) % bpp == 0;
}

inline bool UsableDepth(const DepthTarget& t) {
    return t.pixels != nullptr && t.width > 0 && t.height > 0 &&
           t.pitchBytes >= static_cast<std::size_t>(t.width) * 2 && t.pitchBytes % 2 == 0;
}

}  // namespace raster::detail
