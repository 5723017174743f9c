// A picture as the tool handles it: 0xFFRRGGBB pixels, row after row.
#pragma once

#include <win32_backend.h>

#include <cstdint>
#include <vector>

namespace replay {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;

    bool empty() const { return argb.empty(); }
    std::uint32_t at(int x, int y) const {
        return argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)];
    }
};

// The picture a presented frame shows; empty for a frame without pixels or
// in a format the window layer does not define.
Image ToImage(const win32::FrameImage& frame);

// `image` stretched or shrunk to width x height by taking the nearest pixel,
// as a window shows a frame of another size.
Image Resized(const Image& image, int width, int height);

}  // namespace replay
