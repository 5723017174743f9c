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

}  // namespace replay
