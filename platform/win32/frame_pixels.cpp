/*
 * Stateless helpers that size, widen, clip, copy and compare pixels in memory the caller owns. For
 * damage, ClippedDamage must run first, since CopyRect takes its rectangle's bounds as given. For
 * whole rows, ChangedRows calls BytesEqual to find those that differ.
 */
#include <frame_pixels.h>

#if defined(__SSE2__)
#include <emmintrin.h>  // in the browser build: WebAssembly SIMD through the SSE headers
#endif

#include <algorithm>
#include <cstring>

namespace win32 {

int BytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::X8R8G8B8:
        case PixelFormat::A8R8G8B8:
            return 4;
        case PixelFormat::R5G6B5:
            return 2;
        default:
            return 0;
    }
}

std::uint32_t WidenR5G6B5(std::uint16_t pixel) {
    const std::uint32_t r5 = (pixel >> 11) & 0x1F;
    const std::uint32_t g6 = (pixel >> 5) & 0x3F;
    const std::uint32_t b5 = pixel & 0x1F;
    // For example, r5 = 16 gives 128 | 4 = 132, and 31 gives 248 | 7 = 255.
    const std::uint32_t r = (r5 << 3) | (r5 >> 2);
    const std::uint32_t g = (g6 << 2) | (g6 >> 4);
    const std::uint32_t b = (b5 << 3) | (b5 >> 2);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

int ClippedDamage(const FrameImage& frame, RECT (&rects)[FrameDamage::kMaxRects]) {
    const FrameDamage& damage = frame.damage;
    const int width = std::max(frame.width, 0);
    const int height = std::max(frame.height, 0);
    int count = 0;
    // damage.known is not looked at here, so the caller tests it before taking 0 as "unchanged".
    for (int i = 0; i < damage.rectCount && i < FrameDamage::kMaxRects; ++i) {
        const RECT& d = damage.rects[i];
        // In a frame 640 wide, -10..20 becomes 0..20, while 700..720 becomes 640..640 and is
        // dropped as empty.
        const RECT r{std::clamp<LONG>(d.left, 0, width), std::clamp<LONG>(d.top, 0, height),
                     std::clamp<LONG>(d.right, 0, width), std::clamp<LONG>(d.bottom, 0, height)};
        if (r.left < r.right && r.top < r.bottom) rects[count++] = r;
    }
    return count;
}

void CopyRect(const FrameImage& frame, const RECT& r, void* dst, std::size_t dstPitch) {
    const auto bpp = static_cast<std::size_t>(BytesPerPixel(frame.format));
    const std::size_t spanBytes = static_cast<std::size_t>(r.right - r.left) * bpp;
    const std::size_t left = static_cast<std::size_t>(r.left) * bpp;
    const auto* from = static_cast<const unsigned char*>(frame.pixels) +
                       static_cast<std::size_t>(r.top) * frame.pitchBytes + left;
    // dst is the picture's top-left pixel, not the rectangle's, so the same offset applies with
    // its own pitch.
    auto* to = static_cast<unsigned char*>(dst) + static_cast<std::size_t>(r.top) * dstPitch + left;
    for (int y = r.top; y < r.bottom; ++y, from += frame.pitchBytes, to += dstPitch) {
        std::memcpy(to, from, spanBytes);
    }
}

bool BytesEqual(const void* a, const void* b, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    std::size_t i = 0;
#if defined(__SSE2__)
    auto differs = [&](std::size_t at) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at)));
    };
    // Each loop leaves its remainder to the next: 100 bytes take one 64-byte block, four 8-byte
    // steps and 4 single bytes.
    for (; i + 64 <= bytes; i += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(differs(i), differs(i + 16)),
                                         _mm_or_si128(differs(i + 32), differs(i + 48)));
        // A zero byte in `any` means its four byte pairs match; all 16 must be zero to give
        // 0xFFFF.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) return false;
    }
#endif
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t x, y;
        // memcpy because the rows need not be 8-byte aligned.
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, q + i, 8);
        if (x != y) return false;
    }
    for (; i < bytes; ++i) {
        if (p[i] != q[i]) return false;
    }
    return true;
}

}  // namespace win32
