// Clears of colour and depth targets, whole or by rectangles.
#include <algorithm>

#include "raster.h"
#include "raster_fill.h"
#include "raster_pixel.h"

namespace raster {

namespace {

// A rect wholly outside collapses to nothing: on a 640-pixel-wide surface, left 700 and right 800
// both become 640.
Rect Clamped(const Rect& r, int width, int height) {
    return {std::clamp(r.left, 0, width), std::clamp(r.top, 0, height), std::clamp(r.right, 0, width),
            std::clamp(r.bottom, 0, height)};
}

// Calls fill(firstByteOfRun, pixelCount) for each row run of every rect.
// A rect spanning whole rows of a gap-free surface is one run, so large
// clears reach the streaming loop in one piece.
template <class Fill>
void ForEachRun(std::uint8_t* base, int width, int height, std::size_t pitch, std::size_t bpp,
                const Rect* rects, int count, Fill fill) {
    const Rect whole{0, 0, width, height};
    // A count of 0 clears everything even when rects is not null. ClearDepth uses the same test to
    // recognise a whole clear, so the two must change together.
    if (count <= 0 || rects == nullptr) {
        rects = &whole;
        count = 1;
    }
    // The sum over all rects decides the mode once, so many small rects can add up to a streaming
    // clear. Overlapping areas count twice.
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        const Rect r = Clamped(rects[i], width, height);
        if (!r.Empty()) total += static_cast<std::size_t>(r.right - r.left) * (r.bottom - r.top) * bpp;
    }
    const bool streaming = detail::ShouldStream(total);
    for (int i = 0; i < count; ++i) {
        const Rect r = Clamped(rects[i], width, height);
        if (r.Empty()) continue;
        const std::size_t runPixels = static_cast<std::size_t>(r.right - r.left);
        std::uint8_t* row = base + static_cast<std::size_t>(r.top) * pitch + r.left * bpp;
        // At 640 x 480 with 4 bytes per pixel and a pitch of 2560, this is one run of 307200
        // pixels. With a larger pitch the rows go one by one, and the padding between them stays
        // untouched.
        if (r.left == 0 && r.right == width && pitch == runPixels * bpp) {
            fill(row, runPixels * static_cast<std::size_t>(r.bottom - r.top), streaming);
            continue;
        }
        for (int y = r.top; y < r.bottom; ++y, row += pitch) fill(row, runPixels, streaming);
    }
    // Comes after the last run, so one call covers every rect.
    if (streaming) detail::FinishStreaming();
}

}  // namespace

void ClearColor(const ColorTarget& color, std::uint32_t argb, const Rect* rects, int count) {
    if (!detail::UsableColor(color)) return;
    // Converted once for all runs; a 16-bit format's value is narrowed when it is filled in.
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

void ClearDepth(const DepthTarget& depth, float z, const Rect* rects, int count) {
    if (!detail::UsableDepth(depth)) return;
    const std::uint16_t value = detail::DepthToUnorm16(z);
    DepthSummary* summary = depth.summary;
    // The buffer already holds this value everywhere, so even a clear by rects would change
    // nothing. The comparison uses the 16-bit depth, so different z that convert to the same value
    // also match.
    if (summary != nullptr && summary->uniform && summary->value == value) return;
    if (summary != nullptr) {
        const bool whole = rects == nullptr || count <= 0;
        // A clear by rects may leave other depths around it, so the buffer no longer counts as
        // uniform, even if the rects happen to cover it all. The value means something only while
        // uniform is set.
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
