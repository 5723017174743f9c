// Clears: whole targets, clamped half-open rectangles, depth conversion,
// and the streaming path taken by large clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "raster_fill.h"
#include "raster_test_support.h"

namespace {

using namespace rastertest;
using raster::Rect;

// Clears small canvases and compares every pixel and depth value with results worked out by hand,
// while guard areas around the targets reveal writes outside them. The table-driven tests cover
// rectangles and depth values, and the last two cover targets large enough for the streaming path
// and targets that must be refused. Each test fills the canvas with a known old value first where
// untouched pixels matter.
constexpr int kW = 10, kH = 8;
constexpr std::uint32_t kOld = 0x11111111u, kNew = 0xFF336699u;

// An empty `rects` is passed as a null pointer with count 0 and means the whole target. That
// differs from a rectangle that clamps to nothing, which must clear no pixel at all.
struct RectCase {
    const char* name;
    std::vector<Rect> rects;     // what the caller passes (count 0 when empty)
    std::vector<Rect> expected;  // the same, clamped by hand
};

// Clamping cuts each edge to the 10x8 target: {-5, -3, 3, 2} becomes {0, 0, 3, 2}, six pixels. The
// huge case spans 4294967294 in each direction, too much for an int, so a width taken before
// clamping would overflow.
const RectCase kRectCases[] = {
    {"whole_target", {}, {{0, 0, kW, kH}}},
    {"inner", {{2, 1, 5, 4}}, {{2, 1, 5, 4}}},
    {"negative_origin", {{-5, -3, 3, 2}}, {{0, 0, 3, 2}}},
    {"past_the_far_corner", {{7, 6, 50, 50}}, {{7, 6, kW, kH}}},
    {"inverted_is_empty", {{5, 5, 2, 2}}, {}},
    {"zero_width", {{4, 0, 4, kH}}, {}},
    {"entirely_outside", {{20, 0, 30, 5}}, {}},
    {"huge", {{-2147483647, -2147483647, 2147483647, 2147483647}}, {{0, 0, kW, kH}}},
    {"two_corners", {{0, 0, 2, 2}, {8, 6, 10, 8}}, {{0, 0, 2, 2}, {8, 6, 10, 8}}},
};

void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

// Right and bottom are exclusive, so a rectangle ending at x = 5 does not cover column 5. An empty
// list covers nothing.
bool InAny(const std::vector<Rect>& rs, int x, int y) {
    for (const Rect& r : rs)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

class ClearRects : public testing::TestWithParam<RectCase> {};

TEST_P(ClearRects, FillsExactlyTheClampedRects) {
    const RectCase& rc = GetParam();
    Canvas c(kW, kH, raster::ColorFormat::A8R8G8B8);
    c.Fill(kOld);
    c.FillDepth(7);
    const int n = static_cast<int>(rc.rects.size());
    raster::ClearColor(c.color, kNew, n ? rc.rects.data() : nullptr, n);
    raster::ClearDepth(c.depth, 0.5f, n ? rc.rects.data() : nullptr, n);
    ASSERT_TRUE(c.GuardsIntact());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool in = InAny(rc.expected, x, y);
            ASSERT_EQ(c.Pixel(x, y), in ? kNew : kOld) << x << "," << y;
            // Depth 0.5 scales to 32767.5 and rounds up to 32768; outside the rectangles the
            // filled 7 must survive.
            ASSERT_EQ(c.Depth(x, y), in ? 32768 : 7) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClearRects, testing::ValuesIn(kRectCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct DepthValueCase {
    float z;
    std::uint16_t value;  // round(clamp(z) * 65535), NaN as 0
};

// The rows sit on both sides of the rounding: 0.25 gives 16383.75 and so 16384, while 0.4 / 65535
// scales to 0.4 and drops to 0. NaN fails every ordered comparison, so clamping by comparisons
// alone needs care to turn it into 0.
const DepthValueCase kDepthValues[] = {
    {0.0f, 0},
    {1.0f, 65535},
    {0.5f, 32768},
    {0.25f, 16384},
    {1.0f / 65535, 1},
    {0.4f / 65535, 0},
    {-1.0f, 0},
    {2.0f, 65535},
    {std::numeric_limits<float>::infinity(), 65535},
    {-std::numeric_limits<float>::infinity(), 0},
    {std::numeric_limits<float>::quiet_NaN(), 0},
};

void PrintTo(const DepthValueCase& c, std::ostream* os) { *os << "z " << c.z << " -> " << c.value; }

class ClearDepthValue : public testing::TestWithParam<DepthValueCase> {};

TEST_P(ClearDepthValue, ClampsAndRounds) {
    Canvas c(kW, kH);
    raster::ClearDepth(c.depth, GetParam().z, nullptr, 0);
    ASSERT_TRUE(c.GuardsIntact());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(c.Depth(x, y), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClearDepthValue, testing::ValuesIn(kDepthValues));

// Clears big enough to stream, as a whole gap-free target and as a rect
// with unaligned row starts.
TEST(ClearLarge, StreamingClearsWriteExactlyTheTarget) {
    int side = 1024;  // the smallest square target whose clear streams, even as the rect below
    while (!raster::detail::ShouldStream(std::size_t(side - 6) * (side - 1) * 4)) side += 128;
    const int kBigW = side, kBigH = side;
    for (int pad : {0, 5}) {
        Canvas c(kBigW, kBigH, raster::ColorFormat::X8R8G8B8, false, pad);
        c.Fill(kOld);
        // Starting at x = 3 puts each row's first pixel 12 bytes into the row, off any 16-byte
        // boundary the row itself may start on.
        const Rect rect{3, 1, kBigW - 3, kBigH};
        raster::ClearColor(c.color, kNew, &rect, 1);
        ASSERT_TRUE(c.GuardsIntact());
        auto row = [&](int y) { return reinterpret_cast<const std::uint32_t*>(c.color.pixels + y * c.color.pitchBytes); };
        for (int y = 0; y < kBigH; ++y) {
            const std::uint32_t* p = row(y);
            for (int x = 0; x < kBigW; ++x)
                if (p[x] != ((x >= 3 && x < kBigW - 3 && y >= 1) ? kNew : kOld)) FAIL() << "pixel " << x << "," << y;
        }
        // The third colour, 0xEE227788, differs from both earlier ones, so a pixel missed by this
        // clear cannot pass as written.
        raster::ClearColor(c.color, kOld ^ kNew, nullptr, 0);
        ASSERT_TRUE(c.GuardsIntact());
        for (int y = 0; y < kBigH; ++y)
            ASSERT_EQ(std::count(row(y), row(y) + kBigW, kOld ^ kNew), kBigW) << "row " << y;
    }
}

// Targets this module cannot address are left alone.
TEST(ClearUnusableTargets, WriteNothing) {
    Canvas c(kW, kH);
    c.Fill(kOld);
    raster::ColorTarget badPitch = c.color;
    // A pitch of 36 bytes is shorter than the 40 bytes of a ten-pixel row, so rows would overlap.
    badPitch.pitchBytes = kW * 4 - 4;
    raster::ColorTarget misaligned = c.color;
    misaligned.pixels += 2;
    // Two bytes of shift plus nine pixels end at byte 38 of a 40-byte row, so a wrong write would
    // land inside the canvas and show in the count.
    misaligned.width -= 1;
    raster::ColorTarget negative = c.color;
    negative.height = -3;
    raster::ColorTarget null = c.color;
    null.pixels = nullptr;
    // All four share one canvas, so a single write through any of them brings the final count
    // below 80.
    for (const raster::ColorTarget& t : {badPitch, misaligned, negative, null}) raster::ClearColor(t, kNew, nullptr, 0);
    ASSERT_TRUE(c.GuardsIntact());
    EXPECT_EQ(c.Count(kOld), kW * kH);
}

}  // namespace
