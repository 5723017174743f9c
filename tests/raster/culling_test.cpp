// Back-face culling by screen winding, for lists and for strips, whose odd
// triangles count the other way round.
#include <gtest/gtest.h>

#include <vector>

#include "raster_test_support.h"

namespace {

using namespace rastertest;
using raster::Cull;
using raster::Primitive;

constexpr int kSize = 64;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Corners of a square on screen; (a, b, c) is clockwise with y down.
const Vertex kTL = AtScreen(8, 8, 0.5, kWhite, kSize, kSize);
const Vertex kTR = AtScreen(56, 8, 0.5, kWhite, kSize, kSize);
const Vertex kBL = AtScreen(8, 56, 0.5, kWhite, kSize, kSize);
const Vertex kBR = AtScreen(56, 56, 0.5, kWhite, kSize, kSize);

struct CullCase {
    const char* name;
    Primitive primitive;
    std::vector<Vertex> vertices;  // two triangles: first near the top left, second near the bottom right
    Cull cull;
    bool firstDrawn, secondDrawn;
};

// Strip TL, TR, BL, BR: triangle 0 (TL, TR, BL) is clockwise, triangle 1
// (TR, BL, BR) counter-clockwise as listed but counts as clockwise.
const CullCase kCullCases[] = {
    {"strip_cw_cull_none", Primitive::TriangleStrip, {kTL, kTR, kBL, kBR}, Cull::None, true, true},
    {"strip_cw_cull_ccw", Primitive::TriangleStrip, {kTL, kTR, kBL, kBR}, Cull::CounterClockwise, true, true},
    {"strip_cw_cull_cw", Primitive::TriangleStrip, {kTL, kTR, kBL, kBR}, Cull::Clockwise, false, false},
    {"strip_ccw_cull_ccw", Primitive::TriangleStrip, {kTR, kTL, kBR, kBL}, Cull::CounterClockwise, false, false},
    {"strip_ccw_cull_cw", Primitive::TriangleStrip, {kTR, kTL, kBR, kBL}, Cull::Clockwise, true, true},
    {"list_cw_then_ccw_cull_none", Primitive::TriangleList, {kTL, kTR, kBL, kTR, kBL, kBR}, Cull::None, true, true},
    {"list_cw_then_ccw_cull_ccw", Primitive::TriangleList, {kTL, kTR, kBL, kTR, kBL, kBR}, Cull::CounterClockwise,
     true, false},
    {"list_cw_then_ccw_cull_cw", Primitive::TriangleList, {kTL, kTR, kBL, kTR, kBL, kBR}, Cull::Clockwise, false,
     true},
};

void PrintTo(const CullCase& c, std::ostream* os) { *os << c.name; }

class Culling : public testing::TestWithParam<CullCase> {};

TEST_P(Culling, DropsExactlyTheCulledWinding) {
    const CullCase& cc = GetParam();
    Canvas c(kSize, kSize);
    c.Fill(0);
    raster::DrawCall call = ScreenCall(cc.vertices, cc.primitive, 2, kSize, kSize);
    call.states.cull = cc.cull;
    raster::Draw(call, c.color, c.depth);
    ASSERT_TRUE(c.GuardsIntact());
    EXPECT_EQ(c.Pixel(14, 14) == kWhite, cc.firstDrawn);
    EXPECT_EQ(c.Pixel(50, 50) == kWhite, cc.secondDrawn);
    // 48 x 48 centres; the 47 on the diagonal x + y = 64 go to the second
    // triangle, whose left edge it is: 1176 above it, 1128 from it down.
    EXPECT_EQ(c.Count(kWhite), (cc.firstDrawn ? 1176 : 0) + (cc.secondDrawn ? 1128 : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, Culling, testing::ValuesIn(kCullCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
