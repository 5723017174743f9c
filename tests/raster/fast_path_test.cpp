// The vector paths against their one-pixel-at-a-time definitions: flat
// depth-tested spans, and plain versus streaming fills.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "raster_fill.h"
#include "raster_span.h"

namespace {

using raster::Compare;
using namespace raster::detail;

constexpr Compare kAllCompares[] = {Compare::Never,   Compare::Less,     Compare::Equal,        Compare::LessEqual,
                                    Compare::Greater, Compare::NotEqual, Compare::GreaterEqual, Compare::Always};

// Every compare, write flag, start depth (including the ends of the range,
// where a constant run is decided without looking at the buffer) and slope,
// at lengths around the vector width, over random stored depths.
template <class Pixel>
void CheckSpansAgree(std::uint32_t seed) {
    // A fixed seed makes each run draw the same raw numbers, so a failing combination can be run
    // again.
    std::mt19937 rng(seed);
    const float inf = std::numeric_limits<float>::infinity();
    // The starts outside 0 to 1 matter together with the slopes: stepping by 0.013 from -0.2
    // passes 0 after 16 pixels, so the runs of 23 and 45 enter the range partway.
    const float starts[] = {-0.2f, 0.0f, 0.3f, 0.5f, 1.0f, 1.3f, inf, -inf, std::nanf("")};
    // -0.0f equals 0.0f but has another sign bit, so both zeros stand for a constant run. A slope
    // of 1e-6 moves only about three 16-bit depth steps over 45 pixels.
    const float slopes[] = {0.0f, -0.0f, 1e-6f, -1e-6f, 0.013f, -0.021f, 3.0f, -2.5f};
    const int lengths[] = {0, 1, 7, 8, 9, 16, 23, 45};
    std::uniform_int_distribution<int> offset(0, 7), any16(0, 65535);
    int n = 0;
    for (Compare func : kAllCompares)
        for (bool write : {false, true})
            for (float z0 : starts)
                for (float dz : slopes)
                    for (int len : lengths) {
                        ++n;
                        const int off = offset(rng);
                        // The offset is at most 7, so at least 9 elements follow the span and a
                        // write past its end lands inside the vector.
                        std::vector<Pixel> colorA(len + 16), colorB;
                        std::vector<std::uint16_t> depthA(len + 16), depthB;
                        for (auto& c : colorA) c = static_cast<Pixel>(rng());
                        for (auto& d : depthA) d = static_cast<std::uint16_t>(any16(rng));
                        // Some stored depths equal to what the span brings, for EQUAL and friends.
                        for (int i = 0; i < len; i += 3) depthA[off + i] = DepthToUnorm16(RunDepth(z0, dz, i));
                        // The copies are taken after the matching depths are planted, so both
                        // paths start from the same contents.
                        colorB = colorA;
                        depthB = depthA;
                        const Pixel value = static_cast<Pixel>(0xC0FFEE11u);
                        // Every 11th case runs with no depth buffer. 11 shares no factor with the
                        // loop sizes (8, 2, 9, 8, 8), so these cases wander over the lengths and
                        // slopes instead of hitting the same ones.
                        const bool withDepth = n % 11 != 0;
                        const DepthSpan a{withDepth ? depthA.data() + off : nullptr, func, write};
                        const DepthSpan b{withDepth ? depthB.data() + off : nullptr, func, write};
                        FlatSpanScalar<Pixel>(colorA.data() + off, len, value, z0, dz, a);
                        FlatSpan<Pixel>(colorB.data() + off, len, value, z0, dz, b);
                        // Whole vectors are compared, not just the span, so a stray write before
                        // or after it fails too.
                        ASSERT_EQ(colorA, colorB) << "func " << static_cast<int>(func) << " write " << write
                                                  << " z0 " << z0 << " dz " << dz << " len " << len;
                        // This also runs with writes off and with a null depth pointer, where a
                        // changed depth in one copy would show.
                        ASSERT_EQ(depthA, depthB) << "func " << static_cast<int>(func) << " write " << write
                                                  << " z0 " << z0 << " dz " << dz << " len " << len;
                    }
}

TEST(FlatSpanFastPath, EqualsScalarForThirtyTwoBitPixels) { CheckSpansAgree<std::uint32_t>(11); }
TEST(FlatSpanFastPath, EqualsScalarForSixteenBitPixels) { CheckSpansAgree<std::uint16_t>(12); }

// Both paths write exactly [offset, offset + count) whatever the alignment.
template <class T>
void CheckFills(void (*fill)(T*, std::size_t, T, bool)) {
    // Cut to 16 bits these become 0x79B9 and 0x5A5A, still different, so a missed element cannot
    // pass for a written one.
    const T value = static_cast<T>(0x9E3779B9u), background = static_cast<T>(0x5A5A5A5Au);
    const std::size_t counts[] = {0, 1, 3, 7, 8, 15, 16, 31, 33, 64, 100, 257, 5000};
    for (bool streaming : {false, true})
        for (std::size_t offset = 0; offset < 8; ++offset)
            for (std::size_t count : counts) {
                // With an offset of at most 7, at least 17 background elements remain after the
                // run.
                std::vector<T> buffer(count + 24, background);
                fill(buffer.data() + offset, count, value, streaming);
                // Streaming fills are finished before the buffer is read back.
                if (streaming) FinishStreaming();
                for (std::size_t i = 0; i < buffer.size(); ++i)
                    ASSERT_EQ(buffer[i], (i >= offset && i < offset + count) ? value : background)
                        << "streaming " << streaming << " offset " << offset << " count " << count << " at " << i;
            }
}

TEST(FillRuns, PlainAndStreamingWriteExactlyTheRun32) { CheckFills<std::uint32_t>(&Fill32); }
TEST(FillRuns, PlainAndStreamingWriteExactlyTheRun16) { CheckFills<std::uint16_t>(&Fill16); }

}  // namespace
