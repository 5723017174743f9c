#include "image.h"

#include <cstring>

namespace replay {
namespace {

std::uint32_t From565(std::uint16_t p) {
    const std::uint32_t r5 = (p >> 11) & 0x1F;
    const std::uint32_t g6 = (p >> 5) & 0x3F;
    const std::uint32_t b5 = p & 0x1F;
    // Replicating the top bits maps full intensity to 0xFF.
    const std::uint32_t r = (r5 << 3) | (r5 >> 2);
    const std::uint32_t g = (g6 << 2) | (g6 >> 4);
    const std::uint32_t b = (b5 << 3) | (b5 >> 2);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

}  // namespace

Image ToImage(const win32::FrameImage& frame) {
    Image image;
    const bool wide = frame.format == win32::PixelFormat::X8R8G8B8 ||
                      frame.format == win32::PixelFormat::A8R8G8B8;
    const bool narrow = frame.format == win32::PixelFormat::R5G6B5;
    if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 || (!wide && !narrow)) {
        return image;
    }
    const std::size_t width = static_cast<std::size_t>(frame.width);
    const std::size_t bytesPerPixel = wide ? 4 : 2;
    if (frame.pitchBytes < width * bytesPerPixel) return image;

    image.width = frame.width;
    image.height = frame.height;
    image.argb.resize(width * static_cast<std::size_t>(frame.height));
    const auto* base = static_cast<const unsigned char*>(frame.pixels);
    std::uint32_t* out = image.argb.data();
    for (int y = 0; y < frame.height; ++y) {
        const unsigned char* row = base + frame.pitchBytes * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < width; ++x) {
            if (wide) {
                std::uint32_t p;
                std::memcpy(&p, row + 4 * x, sizeof p);
                *out++ = 0xFF000000u | (p & 0x00FFFFFFu);  // a window shows no alpha
            } else {
                std::uint16_t p;
                std::memcpy(&p, row + 2 * x, sizeof p);
                *out++ = From565(p);
            }
        }
    }
    return image;
}

}  // namespace replay
