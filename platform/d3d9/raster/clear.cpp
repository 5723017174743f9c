// Clears of colour and depth targets, whole or by rectangles.
#include <algorithm>

#include "raster.h"
#include "raster_fill.h"
#include "raster_pixel.h"

namespace raster {

namespace {

using detail::PixelRect;

PixelRect Clamped(const ClearRect& r, int width, int height) {
    return {std::clamp(r.x1, 0, width), std::clamp(r.y1, 0, height), std::clamp(r.x2, 0, width),
            std::clamp(r.y2, 0, height)};
}

// Calls fill(firstByteOfRun, pixelCount) for each row run of every rect.
// A rect spanning whole rows of a gap-free surface is one run, so large
// clears reach the streaming loop in one piece.
template <class Fill>
void ForEachRun(std::uint8_t* base, int width, int height, std::size_t pitch, std::size_t bpp,
                const ClearRect* rects, int count, Fill fill) {
    const ClearRect whole{0, 0, width, height};
    if (count <= 0 || rects == nullptr) {
        rects = &whole;
        count = 1;
    }
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        const PixelRect r = Clamped(rects[i], width, height);
        if (!r.Empty()) total += static_cast<std::size_t>(r.x1 - r.x0) * (r.y1 - r.y0) * bpp;
    }
    const bool streaming = detail::ShouldStream(total);
    for (int i = 0; i < count; ++i) {
        const PixelRect r = Clamped(rects[i], width, height);
        if (r.Empty()) continue;
        const std::size_t runPixels = static_cast<std::size_t>(r.x1 - r.x0);
        std::uint8_t* row = base + static_cast<std::size_t>(r.y0) * pitch + r.x0 * bpp;
        if (r.x0 == 0 && r.x1 == width && pitch == runPixels * bpp) {
            fill(row, runPixels * static_cast<std::size_t>(r.y1 - r.y0), streaming);
            continue;
        }
        for (int y = r.y0; y < r.y1; ++y, row += pitch) fill(row, runPixels, streaming);
    }
    if (streaming) detail::FinishStreaming();
}

}  // namespace

void ClearColor(const ColorTarget& color, std::uint32_t argb, const ClearRect* rects, int count) {
    if (!detail::UsableColor(color)) return;
    const std::uint32_t value = detail::ToFormat(argb, color.format);
    const std::size_t bpp = static_cast<std::size_t>(detail::BytesPerPixel(color.format));
    ForEachRun(color.pixels, color.width, color.height, color.pitchBytes, bpp, rects, count,
               [&](std::uint8_t* run, std::size_t pixels, bool streaming) {
                   if (bpp == 4)
                       detail::Fill32(reinterpret_cast<std::uint32_t*>(run), pixels, value, streaming);
                   else
                       detail::Fill16(reinterpret_cast<std::uint16_t*>(run), pixels,
                                      static_cast<std::uint16_t>(value), streaming);
               });
}

void ClearDepth(const DepthTarget& depth, float z, const ClearRect* rects, int count) {
    if (!detail::UsableDepth(depth)) return;
    const std::uint16_t value = detail::DepthToUnorm16(z);
    DepthSummary* summary = depth.summary;
    if (summary != nullptr && summary->uniform && summary->value == value) return;
    if (summary != nullptr) {
        const bool whole = rects == nullptr || count <= 0;
        summary->uniform = whole;
        summary->value = value;
    }
    ForEachRun(reinterpret_cast<std::uint8_t*>(depth.pixels), depth.width, depth.height,
               depth.pitchBytes, 2, rects, count,
               [&](std::uint8_t* run, std::size_t pixels, bool streaming) {
                   detail::Fill16(reinterpret_cast<std::uint16_t*>(run), pixels, value, streaming);
               });
}

}  // namespace raster
