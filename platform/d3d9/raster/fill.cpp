#include "raster_fill.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace raster::detail {

namespace {

// Measured with a 32 MB last-level cache: below this, ordinary stores are
// as fast as memset and leave the target cached for the draws that follow;
// above it (a 3840x2160 colour target) streaming stores win clearly.
constexpr std::size_t kStreamingThresholdBytes = std::size_t{24} << 20;

#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define QV_RASTER_REP_STOS 1
// The string-store microcode: as fast as the C library's memset for fills
// that stay in the caches, and it takes any 64-bit pattern.
void StoreQwords(void* dst, std::size_t qwords, std::uint64_t pattern) {
    asm volatile("rep stosq" : "+D"(dst), "+c"(qwords) : "a"(pattern) : "memory");
}
// Below this the microcode's start-up costs more than a plain loop.
constexpr std::size_t kRepMinBytes = 256;
#endif

#if defined(__SSE2__)
// Scalar head up to 16-byte alignment, then 64 bytes per step, scalar tail.
// Once aligned, every store starts on an element boundary, so a repeated
// pattern is right whatever the element size.
template <class T>
void FillVector(T* dst, std::size_t count, __m128i pattern, std::uint64_t pattern64, T value, bool streaming) {
#if defined(QV_RASTER_REP_STOS)
    if (!streaming && count * sizeof(T) >= kRepMinBytes) {
        for (; reinterpret_cast<std::uintptr_t>(dst) % 8 != 0; --count) *dst++ = value;
        constexpr std::size_t kPerQword = 8 / sizeof(T);
        StoreQwords(dst, count / kPerQword, pattern64);
        dst += count / kPerQword * kPerQword;
        for (count %= kPerQword; count > 0; --count) *dst++ = value;
        return;
    }
#else
    (void)pattern64;
#endif
    while (count > 0 && reinterpret_cast<std::uintptr_t>(dst) % 16 != 0) {
        *dst++ = value;
        --count;
    }
    constexpr std::size_t kPerVector = 16 / sizeof(T);
    constexpr std::size_t kPerStep = 4 * kPerVector;
    auto* v = reinterpret_cast<__m128i*>(dst);
    std::size_t steps = count / kPerStep;
    if (streaming) {
        for (; steps > 0; --steps, v += 4) {
            _mm_stream_si128(v, pattern);
            _mm_stream_si128(v + 1, pattern);
            _mm_stream_si128(v + 2, pattern);
            _mm_stream_si128(v + 3, pattern);
        }
    } else {
        for (; steps > 0; --steps, v += 4) {
            _mm_store_si128(v, pattern);
            _mm_store_si128(v + 1, pattern);
            _mm_store_si128(v + 2, pattern);
            _mm_store_si128(v + 3, pattern);
        }
    }
    dst = reinterpret_cast<T*>(v);
    for (count %= kPerStep; count > 0; --count) *dst++ = value;
}
#endif

}  // namespace

bool ShouldStream(std::size_t bytes) { return bytes >= kStreamingThresholdBytes; }

void Fill32(std::uint32_t* dst, std::size_t count, std::uint32_t value, bool streaming) {
#if defined(__SSE2__)
    FillVector(dst, count, _mm_set1_epi32(static_cast<int>(value)), value * 0x0000000100000001ull, value, streaming);
#else
    (void)streaming;
    for (std::size_t i = 0; i < count; ++i) dst[i] = value;
#endif
}

void Fill16(std::uint16_t* dst, std::size_t count, std::uint16_t value, bool streaming) {
#if defined(__SSE2__)
    FillVector(dst, count, _mm_set1_epi16(static_cast<short>(value)), value * 0x0001000100010001ull, value,
               streaming);
#else
    (void)streaming;
    for (std::size_t i = 0; i < count; ++i) dst[i] = value;
#endif
}

void FinishStreaming() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace raster::detail
