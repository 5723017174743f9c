// Whole frames of the program's scene - the white unit square drawn as a
// strip over blue - against a double-precision ray cast through every
// pixel centre, the same ray the program uses for picking.
#include <gtest/gtest.h>

#include <vector>

#include "raster_test_support.h"

namespace {

using namespace rastertest;

constexpr int kW = 320, kH = 240;
constexpr std::uint32_t kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
constexpr double kFovY = 0.7853982f;

// The square's strip, in the program's vertex order.
const std::vector<Vertex> kSquare = {
    {0, 0, 0, kWhite}, {0, 0, 1, kWhite}, {1, 0, 0, kWhite}, {1, 0, 1, kWhite}};

bool HitsSquare(const Camera& cam, double px, double py) {
    const Vec3 a[3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    const Vec3 b[3] = {{0, 0, 1}, {1, 0, 0}, {1, 0, 1}};
    return RayHits(cam, px, py, a) || RayHits(cam, px, py, b);
}

struct View {
    const char* name;
    Vec3 eye;
};

const View kViews[] = {
    {"default", {0.5, 1, -2}},
    {"orbited_side", {2.5, 0.8, 0.5}},
    {"from_below", {0.2, -1.5, -1.0}},
    {"close_up_past_the_edges", {0.5, 0.4, 0.3}},
    {"grazing", {0.5, 0.02, -3}},
};

void PrintTo(const View& v, std::ostream* os) { *os << v.name; }

class SceneFrame : public testing::TestWithParam<View> {};

TEST_P(SceneFrame, MatchesRayTestAtEveryClearPixel) {
    const Camera cam = MakeCamera(GetParam().eye, {0.5, 0, 0.5}, {0, 1, 0}, kFovY, kW, kH, 0.0, 100.0);
    Canvas c(kW, kH);
    raster::ClearColor(c.color, kBlue, nullptr, 0);
    raster::ClearDepth(c.depth, 1.0f, nullptr, 0);
    raster::DrawCall call = CameraCall(kSquare, raster::Primitive::TriangleStrip, 2, cam);
    call.states.zEnable = true;  // the device defaults: LESSEQUAL against the cleared 1.0
    raster::Draw(call, c.color, c.depth);
    ASSERT_TRUE(c.GuardsIntact());

    int hits = 0, decided = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            bool hit;
            if (!Unambiguous([&](double px, double py) { return HitsSquare(cam, px, py); }, x, y, kSnapMargin, &hit))
                continue;
            ++decided;
            hits += hit ? 1 : 0;
            ASSERT_EQ(c.Pixel(x, y), hit ? kWhite : kBlue) << "pixel " << x << "," << y;
        }
    }
    EXPECT_GT(decided, kW * kH * 95 / 100);
    EXPECT_GT(hits, 20);
}

INSTANTIATE_TEST_SUITE_P(Views, SceneFrame, testing::ValuesIn(kViews),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// With the near plane at 0 the projection makes z == w for every point: the
// square's depth is exactly 1.0, so it passes even an EQUAL test against a
// buffer cleared to 1.0, and nothing is lost to the far plane.
TEST(SceneFrameDepth, NearPlaneZeroGivesDepthExactlyOne) {
    const Camera cam = MakeCamera({0.5, 1, -2}, {0.5, 0, 0}, {0, 1, 0}, kFovY, kW, kH, 0.0, 100.0);
    Canvas lessEqual(kW, kH), equal(kW, kH);
    for (Canvas* c : {&lessEqual, &equal}) {
        raster::ClearColor(c->color, kBlue, nullptr, 0);
        raster::ClearDepth(c->depth, 1.0f, nullptr, 0);
        raster::DrawCall call = CameraCall(kSquare, raster::Primitive::TriangleStrip, 2, cam);
        call.states.zEnable = true;
        call.states.zFunc = c == &equal ? raster::Compare::Equal : raster::Compare::LessEqual;
        raster::Draw(call, c->color, c->depth);
    }
    const int drawn = lessEqual.Count(kWhite);
    EXPECT_GT(drawn, 1000);
    EXPECT_EQ(equal.Count(kWhite), drawn);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(lessEqual.Depth(x, y), 65535);
}

}  // namespace
