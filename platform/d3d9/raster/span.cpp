/*
 * Fills one horizontal run of pixels with a flat colour after a depth test, through routines
 * compiled separately for each pixel type, compare and constant or sloped depth. ChooseFlatSpan
 * turns the run-time settings into a function pointer, so the compare is settled before the pixel
 * loop starts. A depth-tested routine first tries to settle a constant-depth run without reading
 * the buffer, then takes eight pixels at a time with SSE2 and finishes the rest singly. Both loops
 * must agree bit for bit, since run length alone decides which one handles a pixel.
 */
#include "raster_span.h"

#include "raster_fill.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace raster::detail {

namespace {

void FillColor(std::uint32_t* color, int count, std::uint32_t value) {
    Fill32(color, static_cast<std::size_t>(count), value, false);
}
void FillColor(std::uint16_t* color, int count, std::uint16_t value) {
    Fill16(color, static_cast<std::size_t>(count), value, false);
}

#if defined(__SSE2__)

// SSE2 has only signed 16-bit compares: depths are compared with their top
// bit flipped (value - 32768), which orders them as unsigned.
template <Compare F>
__m128i Passes(__m128i incoming, __m128i stored) {
    // Each 16-bit lane of the result is all ones or all zeros, which Select and StoreColor rely
    // on. Compares that SSE2 lacks are the inverse of their opposite: LessEqual is "not greater".
    const __m128i ones = _mm_set1_epi32(-1);
    switch (F) {
        case Compare::Less: return _mm_cmplt_epi16(incoming, stored);
        case Compare::Equal: return _mm_cmpeq_epi16(incoming, stored);
        case Compare::LessEqual: return _mm_xor_si128(_mm_cmpgt_epi16(incoming, stored), ones);
        case Compare::Greater: return _mm_cmpgt_epi16(incoming, stored);
        case Compare::NotEqual: return _mm_xor_si128(_mm_cmpeq_epi16(incoming, stored), ones);
        case Compare::GreaterEqual: return _mm_xor_si128(_mm_cmplt_epi16(incoming, stored), ones);
        case Compare::Always: return ones;
        case Compare::Never: break;
    }
    return _mm_setzero_si128();
}

__m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The depth left after the test, in flipped form: where the compare
// passes that is the incoming value, which for an ordering compare is just
// the smaller (or larger) of the two.
template <Compare F>
__m128i DepthAfter(__m128i incoming, __m128i stored, __m128i pass) {
    // With Less, incoming 5 over stored 9 leaves 5, and incoming 9 over stored 5 also leaves 5, so
    // the minimum needs no mask. Equal can return the stored value because a passing pixel already
    // holds the incoming one.
    switch (F) {
        case Compare::Less:
        case Compare::LessEqual: return _mm_min_epi16(incoming, stored);
        case Compare::Greater:
        case Compare::GreaterEqual: return _mm_max_epi16(incoming, stored);
        case Compare::NotEqual:  // where it fails the two are equal
        case Compare::Always: return incoming;
        case Compare::Equal:
        case Compare::Never: return stored;
    }
    return Select(pass, incoming, stored);
}

// Depths of four pixels as int32, exactly as DepthToUnorm16(RunDepth(...)).
__m128i Unorm16x4(__m128 z0, __m128 dz, __m128i index) {
    __m128 z = _mm_add_ps(z0, _mm_mul_ps(_mm_cvtepi32_ps(index), dz));
    // Operand order matters: the SSE maximum returns its second operand when either is NaN, so a
    // NaN depth becomes 0.
    z = _mm_min_ps(_mm_max_ps(z, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    // Adding 0.5 before truncating rounds to nearest: depth 0.5 gives 32767.5, then 32768.
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(z, _mm_set1_ps(65535.0f)), _mm_set1_ps(0.5f)));
}

void StoreColor(std::uint32_t* color, __m128i pass, __m128i value) {
    const int bits = _mm_movemask_epi8(pass);
    if (bits == 0) return;
    auto* p = reinterpret_cast<__m128i*>(color);
    if (bits == 0xFFFF) {
        _mm_storeu_si128(p, value);
        _mm_storeu_si128(p + 1, value);
        return;
    }
    // Doubling each 16-bit mask lane widens it to a 32-bit pixel: the low four lanes cover the
    // first store, the high four the second.
    _mm_storeu_si128(p, Select(_mm_unpacklo_epi16(pass, pass), value, _mm_loadu_si128(p)));
    _mm_storeu_si128(p + 1, Select(_mm_unpackhi_epi16(pass, pass), value, _mm_loadu_si128(p + 1)));
}

void StoreColor(std::uint16_t* color, __m128i pass, __m128i value) {
    const int bits = _mm_movemask_epi8(pass);
    if (bits == 0) return;
    auto* p = reinterpret_cast<__m128i*>(color);
    _mm_storeu_si128(p, bits == 0xFFFF ? value : Select(pass, value, _mm_loadu_si128(p)));
}

__m128i Splat(std::uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
__m128i Splat(std::uint16_t v) { return _mm_set1_epi16(static_cast<short>(v)); }

// Incoming depths of pixels [first, first + 8), as signed 16-bit values
// with the top bit flipped, exactly as DepthToUnorm16(RunDepth(...)).
inline __m128i IncomingFlipped(float z0, float dz, int first) {
    const __m128 z0v = _mm_set1_ps(z0), dzv = _mm_set1_ps(dz);
    // The bias must come off before the signed pack: 65535 becomes 32767 and fits, whereas an
    // unbiased 40000 would be clamped to 32767.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i index = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i lo = _mm_sub_epi32(Unorm16x4(z0v, dzv, index), bias);
    const __m128i hi = _mm_sub_epi32(Unorm16x4(z0v, dzv, _mm_add_epi32(index, _mm_set1_epi32(4))), bias);
    return _mm_packs_epi32(lo, hi);  // in the signed range: no saturation
}

#endif  // __SSE2__

// A run at one depth whose compare gives the same answer whatever the
// buffer holds (nothing is below 0 or above 0xFFFF). Returns false when the
// stored values decide.
template <class Pixel, Compare F>
bool UniformSpan(Pixel* color, int count, Pixel value, std::uint16_t z, std::uint16_t* depth, bool write) {
    const bool all = F == Compare::Always || (F == Compare::LessEqual && z == 0) ||
                     (F == Compare::GreaterEqual && z == 0xFFFF);
    const bool none = F == Compare::Never || (F == Compare::Less && z == 0xFFFF) || (F == Compare::Greater && z == 0);
    // True means the run is finished, even when no pixel passes and nothing is written, so the
    // caller must stop there.
    if (!all && !none) return false;
    if (all) {
        FillColor(color, count, value);
        if (write) Fill16(depth, static_cast<std::size_t>(count), z, false);
    }
    return true;
}

// With kConstant the run has depth z0 throughout (dz is 0).
template <class Pixel, Compare F, bool kConstant>
void DepthTestedSpan(Pixel* color, int count, Pixel value, float z0, float dz, std::uint16_t* depth, bool write) {
    const std::uint16_t constantZ = DepthToUnorm16(z0);
    if (kConstant && UniformSpan<Pixel, F>(color, count, value, constantZ, depth, write)) return;
    int i = 0;
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i constant = _mm_set1_epi16(static_cast<short>(constantZ ^ 0x8000));
    const __m128i colorValue = Splat(value);
    for (; i + 8 <= count; i += 8) {
        // The index counts from the start of the run instead of accumulating dz, so rounding
        // errors do not build up and the scalar loop gets the same depths.
        const __m128i incoming = kConstant ? constant : IncomingFlipped(z0, dz, i);
        auto* d = reinterpret_cast<__m128i*>(depth + i);
        const __m128i stored = _mm_xor_si128(_mm_loadu_si128(d), flip);
        const __m128i pass = Passes<F>(incoming, stored);
        // Equal and Never cannot change a stored depth, so their store is skipped. For the others
        // all eight lanes are written, failing ones getting their old value back.
        if (write && F != Compare::Equal && F != Compare::Never)
            _mm_storeu_si128(d, _mm_xor_si128(DepthAfter<F>(incoming, stored, pass), flip));
        StoreColor(color + i, pass, colorValue);
    }
#endif
    // Takes what the batches leave, or the whole run without SSE2: of 19 pixels, 16 to 18 are done
    // here. Depths are compared unflipped.
    for (; i < count; ++i) {
        const std::uint16_t z = kConstant ? constantZ : DepthToUnorm16(RunDepth(z0, dz, i));
        if (!DepthPasses(F, z, depth[i])) continue;
        if (write) depth[i] = z;
        color[i] = value;
    }
}

template <class Pixel>
void ColorOnlySpan(Pixel* color, int count, Pixel value, float, float, std::uint16_t*, bool) {
    FillColor(color, count, value);
}

template <class Pixel>
void InvalidCompareSpan(Pixel*, int, Pixel, float, float, std::uint16_t*, bool) {}

template <class Pixel, Compare F>
FlatSpanFn<Pixel> Specialised(bool constantDepth) {
    return constantDepth ? &DepthTestedSpan<Pixel, F, true> : &DepthTestedSpan<Pixel, F, false>;
}

}  // namespace

// Pass constantDepth as true only when dz is 0, because that variant never reads dz and gives
// every pixel the depth of z0.
template <class Pixel>
FlatSpanFn<Pixel> ChooseFlatSpan(bool depthTest, Compare func, bool constantDepth) {
    if (!depthTest) return &ColorOnlySpan<Pixel>;
    switch (func) {
        case Compare::Never: return Specialised<Pixel, Compare::Never>(constantDepth);
        case Compare::Less: return Specialised<Pixel, Compare::Less>(constantDepth);
        case Compare::Equal: return Specialised<Pixel, Compare::Equal>(constantDepth);
        case Compare::LessEqual: return Specialised<Pixel, Compare::LessEqual>(constantDepth);
        case Compare::Greater: return Specialised<Pixel, Compare::Greater>(constantDepth);
        case Compare::NotEqual: return Specialised<Pixel, Compare::NotEqual>(constantDepth);
        case Compare::GreaterEqual: return Specialised<Pixel, Compare::GreaterEqual>(constantDepth);
        case Compare::Always: return Specialised<Pixel, Compare::Always>(constantDepth);
    }
    return &InvalidCompareSpan<Pixel>;  // no such compare passes anything
}

// The template body is visible only here, so a further pixel type needs its own instantiation as
// well as FillColor, Splat and StoreColor overloads.
template FlatSpanFn<std::uint32_t> ChooseFlatSpan<std::uint32_t>(bool, Compare, bool);
template FlatSpanFn<std::uint16_t> ChooseFlatSpan<std::uint16_t>(bool, Compare, bool);

}  // namespace raster::detail
