/*
 * Takes over the converted pixels of a presented frame as an Image, and rescales images by copying
 * one source pixel for each target pixel.
 */
#include "image.h"

#include <headless.h>

#include <utility>

namespace replay {

Image ToImage(const win32::FrameImage& frame) {
    headless::Pixels pixels = headless::ToArgb(frame);
    Image image;
    image.width = pixels.width;
    image.height = pixels.height;
    image.argb = std::move(pixels.argb);
    return image;
}

Image Resized(const Image& image, int width, int height) {
    if (image.width == width && image.height == height) return image;
    Image out;
    // An empty source or a size of zero or less gives an empty image.
    if (image.empty() || width <= 0 || height <= 0) return out;
    out.width = width;
    out.height = height;
    out.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // The product is widened so it cannot overflow. As y stays below height, sy stays below
        // image.height: 2 rows stretched to 4 read rows 0, 0, 1, 1.
        const int sy = static_cast<int>(static_cast<long long>(y) * image.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<long long>(x) * image.width / width);
            out.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] = image.at(sx, sy);
        }
    }
    return out;
}

}  // namespace replay
