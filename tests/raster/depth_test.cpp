// The depth test: compare functions, write enable, z disabled or absent,
// and depth interpolated across the triangle and mapped by the viewport.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "raster_test_support.h"

namespace {

using namespace rastertest;
using raster::Compare;

// Draws quads and triangles at known depths over a prefilled 16-bit depth buffer, then reads back
// both colour and depth. Colour shows whether a pixel passed the test, and depth shows what was
// written. The constant-depth tests cover the compare functions and the ways to switch testing
// off; the sloped ones check interpolated values and occlusion between surfaces. Each pass starts
// from a fresh canvas whose depth is filled, where it has any, before drawing.
constexpr int kSize = 16;
constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
// This is 0.5 * 65535 = 32767.5 rounded up, so a quad at z = 0.5 ties with it exactly. The tie
// depends on comparing quantised values: unrounded, 0.5 would be slightly nearer and Less would
// pass.
constexpr std::uint16_t kStored = 32768;

// Two triangles covering the whole target at one depth.
std::vector<Vertex> FullScreenQuad(double z, std::uint32_t color) {
    // Listed in strip order: top left, top right, bottom left, bottom right. Reaching past the
    // target on every side keeps pixel centres off the outer edges.
    return {AtScreen(-1, -1, z, color, kSize, kSize), AtScreen(kSize + 1, -1, z, color, kSize, kSize),
            AtScreen(-1, kSize + 1, z, color, kSize, kSize), AtScreen(kSize + 1, kSize + 1, z, color, kSize, kSize)};
}

struct CompareCase {
    Compare func;
    double z;
    // For the three depths used: 16383.75 gives 16384, 32767.5 gives 32768 and 49151.25 gives
    // 49151.
    std::uint16_t z16;  // round(z * 65535)
    bool passes;        // against kStored
};

// Each function is tried with a nearer, an equal and a farther depth, which together tell all
// eight functions apart.
const CompareCase kCompareCases[] = {
    {Compare::Never, 0.25, 16384, false},       {Compare::Never, 0.5, 32768, false},
    {Compare::Never, 0.75, 49151, false},       {Compare::Less, 0.25, 16384, true},
    {Compare::Less, 0.5, 32768, false},         {Compare::Less, 0.75, 49151, false},
    {Compare::Equal, 0.25, 16384, false},       {Compare::Equal, 0.5, 32768, true},
    {Compare::Equal, 0.75, 49151, false},       {Compare::LessEqual, 0.25, 16384, true},
    {Compare::LessEqual, 0.5, 32768, true},     {Compare::LessEqual, 0.75, 49151, false},
    {Compare::Greater, 0.25, 16384, false},     {Compare::Greater, 0.5, 32768, false},
    {Compare::Greater, 0.75, 49151, true},      {Compare::NotEqual, 0.25, 16384, true},
    {Compare::NotEqual, 0.5, 32768, false},     {Compare::NotEqual, 0.75, 49151, true},
    {Compare::GreaterEqual, 0.25, 16384, false}, {Compare::GreaterEqual, 0.5, 32768, true},
    {Compare::GreaterEqual, 0.75, 49151, true}, {Compare::Always, 0.25, 16384, true},
    {Compare::Always, 0.5, 32768, true},        {Compare::Always, 0.75, 49151, true},
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << "func " << static_cast<int>(c.func) << " z " << c.z; }

class DepthCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(DepthCompare, ColourAndDepthFollowTheCompareAndWriteEnable) {
    const CompareCase& cc = GetParam();
    // Write enable must affect depth alone. With Less at z = 0.25, the pixel turns red both times,
    // but depth becomes 16384 only when writing is on and otherwise stays 32768.
    for (bool write : {false, true}) {
        Canvas c(kSize, kSize);
        c.Fill(0);
        c.FillDepth(kStored);
        const std::vector<Vertex> quad = FullScreenQuad(cc.z, kRed);
        raster::DrawCall call = ScreenCall(quad, raster::Primitive::TriangleStrip, 2, kSize, kSize);
        call.states.zEnable = true;
        call.states.zFunc = cc.func;
        call.states.zWrite = write;
        raster::Draw(call, c.color, c.depth);
        ASSERT_TRUE(c.GuardsIntact());
        // Depth changes only when the test passes and writing is enabled; a rejected pixel keeps
        // the stored value even with writing on.
        const std::uint16_t expectedDepth = cc.passes && write ? cc.z16 : kStored;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                ASSERT_EQ(c.Pixel(x, y), cc.passes ? kRed : 0u) << x << "," << y << " write " << write;
                ASSERT_EQ(c.Depth(x, y), expectedDepth) << x << "," << y << " write " << write;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DepthCompare, testing::ValuesIn(kCompareCases));

// Z disabled: no test and no write, even with NEVER; no depth buffer at all:
// no test either.
TEST(DepthDisabled, DrawsEverywhereAndLeavesDepthAlone) {
    // The fourth Canvas argument decides whether there is a depth buffer, so the format has to be
    // spelled out to reach it.
    for (bool bufferPresent : {true, false}) {
        Canvas c(kSize, kSize, raster::ColorFormat::X8R8G8B8, bufferPresent);
        c.Fill(0);
        if (bufferPresent) c.FillDepth(kStored);
        const std::vector<Vertex> quad = FullScreenQuad(0.75, kRed);
        raster::DrawCall call = ScreenCall(quad, raster::Primitive::TriangleStrip, 2, kSize, kSize);
        call.states.zEnable = !bufferPresent;  // with a buffer: disabled; without: enabled but absent
        // Never would reject every pixel if any test ran, so a fully red target proves that it was
        // skipped. Write enable is on for the same reason: with testing disabled it must have no
        // effect.
        call.states.zFunc = Compare::Never;
        call.states.zWrite = true;
        raster::Draw(call, c.color, c.depth);
        ASSERT_TRUE(c.GuardsIntact());
        EXPECT_EQ(c.Count(kRed), kSize * kSize);
        // The loop condition keeps Depth from being read when the canvas has no depth buffer.
        for (int y = 0; bufferPresent && y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) ASSERT_EQ(c.Depth(x, y), kStored);
    }
}

struct RangeCase {
    // minZ may exceed maxZ. The range {1, 0} reverses depth, so a vertex at 0.9 is written as 0.1.
    float minZ, maxZ;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << "MinZ " << c.minZ << ", MaxZ " << c.maxZ; }

class DepthInterpolation : public testing::TestWithParam<RangeCase> {};

// Depth is affine on screen: each written value is round(Z * 65535) of the
// plane through the three vertices, mapped into [MinZ, MaxZ].
TEST_P(DepthInterpolation, WrittenDepthFollowsThePlane) {
    const RangeCase r = GetParam();
    // Screen positions on the 1/256 grid, so the plane below is exact.
    const double p[3][3] = {{0.5, 0.5, 0.1}, {15.5, 2.0, 0.9}, {3.0, 15.5, 0.45}};
    std::vector<Vertex> v;
    for (const auto& q : p) v.push_back(AtScreen(q[0], q[1], q[2], kRed, kSize, kSize));
    Canvas c(kSize, kSize);
    c.Fill(0);
    // The largest stored value marks untouched pixels and lets the triangle pass. Its depths reach
    // at most 0.9 after mapping in any of the three ranges: 0.9, 0.7 and 0.9 in turn.
    c.FillDepth(65535);
    raster::DrawCall call = ScreenCall(v, raster::Primitive::TriangleList, 1, kSize, kSize);
    call.states.zEnable = true;
    call.viewport.minZ = r.minZ;
    call.viewport.maxZ = r.maxZ;
    raster::Draw(call, c.color, c.depth);
    ASSERT_TRUE(c.GuardsIntact());
    // z = z0 + a (x - x0) + b (y - y0) through the three points.
    const double ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2];
    const double vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1], vz = p[2][2] - p[0][2];
    const double det = ux * vy - uy * vx;
    // Cramer's rule for the slopes per pixel in x and y. The determinant is 15 * 15 - 1.5 * 2.5 =
    // 221.25, so the points are not collinear and the division is sound; a comes to about 0.052
    // and b to about 0.015.
    const double a = (uz * vy - uy * vz) / det, b = (ux * vz - uz * vx) / det;
    int drawn = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Colour serves as the coverage mask: a pixel that was not drawn must not have had its
            // depth written either.
            if (c.Pixel(x, y) != kRed) {
                ASSERT_EQ(c.Depth(x, y), 65535);
                continue;
            }
            ++drawn;
            const double z = p[0][2] + a * (x - p[0][0]) + b * (y - p[0][1]);
            // The viewport mapping is applied to z before scaling to 16 bits. With the range
            // {0.25, 0.75}, z = 0.9 becomes 0.7.
            const double expected = (r.minZ + z * (r.maxZ - r.minZ)) * 65535.0;
            ASSERT_NEAR(c.Depth(x, y), expected, 1.0) << x << "," << y;
        }
    // The triangle's area is about 110 pixels, so this bound fails if most of it goes missing.
    EXPECT_GT(drawn, 60);
}

INSTANTIATE_TEST_SUITE_P(Ranges, DepthInterpolation,
                         testing::Values(RangeCase{0.0f, 1.0f}, RangeCase{0.25f, 0.75f}, RangeCase{1.0f, 0.0f}));

// Two planes crossing each other: with LESSEQUAL the nearer one wins at
// each pixel whichever is drawn first.
TEST(DepthOcclusion, NearerSurfaceWinsInEitherOrder) {
    // Depth depends on x alone, from 0 at x = -1 to 1 at x = 17, so it crosses the flat quad along
    // a vertical line.
    const std::vector<Vertex> rising = {AtScreen(-1, -1, 0.0, kRed, kSize, kSize),
                                        AtScreen(kSize + 1, -1, 1.0, kRed, kSize, kSize),
                                        AtScreen(-1, kSize + 1, 0.0, kRed, kSize, kSize),
                                        AtScreen(kSize + 1, kSize + 1, 1.0, kRed, kSize, kSize)};
    const std::vector<Vertex> flat = FullScreenQuad(0.5, kGreen);
    for (bool risingFirst : {true, false}) {
        Canvas c(kSize, kSize);
        c.Fill(0);
        c.FillDepth(65535);
        // Pointers let both orders share one loop without copying the vertices. Depth is filled
        // before this loop and not between the draws, because the second surface must be tested
        // against the first.
        for (const auto* v : risingFirst ? std::vector{&rising, &flat} : std::vector{&flat, &rising}) {
            raster::DrawCall call = ScreenCall(*v, raster::Primitive::TriangleStrip, 2, kSize, kSize);
            call.states.zEnable = true;
            raster::Draw(call, c.color, c.depth);
        }
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // The 18-pixel span gives 8/18 = 0.444 at x = 7, where red is nearer, and 10/18 =
                // 0.556 at x = 9, where green is.
                const double zRising = (x + 1.0) / (kSize + 2.0);
                // At x = 8 the depths tie at 0.5. LESSEQUAL lets the later draw win a tie, so the
                // colour there would depend on the order.
                if (std::fabs(zRising - 0.5) < 1e-3) continue;
                ASSERT_EQ(c.Pixel(x, y), zRising < 0.5 ? kRed : kGreen) << x << "," << y;
            }
    }
}

}  // namespace
