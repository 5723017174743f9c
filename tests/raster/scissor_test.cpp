// A scissored draw stores exactly the pixels an unscissored one stores
// inside the scissor, colour and depth bit for bit, and nothing outside;
// DrawBounds holds every pixel a draw writes. Random triangles with sloped
// depth, flat and interpolated colour, every compare, both formats, and
// scissors that cut spans anywhere.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster_test_support.h"

namespace raster {
// Where the printer looks for it: beside the enum.
inline void PrintTo(ColorFormat f, std::ostream* os) {
    *os << (f == ColorFormat::X8R8G8B8 ? "X8R8G8B8" : f == ColorFormat::A8R8G8B8 ? "A8R8G8B8" : "R5G6B5");
}
}  // namespace raster

namespace {

using namespace rastertest;

constexpr int kW = 53, kH = 41;

// Keeps the vertices together with the call built from them, so both last as long as the Drawn
// does.
struct Drawn {
    raster::DrawCall call;
    std::vector<Vertex> vertices;
};

// A few random triangles, partly off screen, with depth sloping across them.
Drawn RandomDraw(std::mt19937& rng) {
    // Positions reach 15 pixels past each edge of the target, so x runs from -15 to 68 and y from
    // -15 to 56.
    std::uniform_real_distribution<double> px(-15.0, kW + 15.0), py(-15.0, kH + 15.0), z(0.0, 1.0);
    Drawn d;
    const bool flat = rng() % 2 == 0;
    const std::uint32_t base = 0xFF000000u | (rng() & 0xFFFFFFu);
    for (int i = 0; i < 3 * 4; ++i) {
        // A flat draw gives all twelve vertices the one base colour; otherwise each vertex gets
        // its own, to be interpolated. Alpha is 0xFF either way.
        const std::uint32_t color = flat ? base : 0xFF000000u | (rng() & 0xFFFFFFu);
        d.vertices.push_back(AtScreen(px(rng), py(rng), z(rng), color, kW, kH));
    }
    d.call = ScreenCall(d.vertices, raster::Primitive::TriangleList, 4, kW, kH);
    static constexpr raster::Compare kFuncs[] = {raster::Compare::Less, raster::Compare::LessEqual,
                                                 raster::Compare::Greater, raster::Compare::NotEqual,
                                                 raster::Compare::Always, raster::Compare::Equal};
    d.call.states.zEnable = rng() % 4 != 0;
    // The modulus must equal the number of entries in kFuncs.
    d.call.states.zFunc = kFuncs[rng() % 6];
    d.call.states.zWrite = rng() % 3 != 0;
    return d;
}

// Gives a canvas one background colour and noise for depth. The generator is local and starts from
// the seed, so canvases prepared with the same seed start out identical, which the pixel by pixel
// comparisons rely on. The loops run over kW and kH, so the canvas must be at least that large and
// have a depth buffer.
void Prepare(Canvas& c, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // A 16-bit target keeps only the low half, 0x3456.
    c.Fill(0x00123456u & (c.color.format == raster::ColorFormat::R5G6B5 ? 0xFFFFu : 0xFFFFFFFFu));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Rows are pitchBytes apart, padding included, so the row is found in bytes before
            // indexing by pixel.
            auto* row = reinterpret_cast<std::uint16_t*>(reinterpret_cast<std::uint8_t*>(c.depth.pixels) +
                                                         static_cast<std::size_t>(y) * c.depth.pitchBytes);
            row[x] = static_cast<std::uint16_t>(rng());
        }
}

class Scissor : public testing::TestWithParam<raster::ColorFormat> {};

TEST_P(Scissor, StoresWhatTheWholeDrawStoresInsideAndNothingOutside) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        const Drawn d = RandomDraw(rng);
        // The left edge can be 53 and the width 0, so some scissors are empty; the right edge can
        // reach 106, well past the target.
        const int x1 = static_cast<int>(rng() % (kW + 1)), y1 = static_cast<int>(rng() % (kH + 1));
        const raster::Rect scissor{x1, y1, x1 + static_cast<int>(rng() % (kW + 1)),
                                   y1 + static_cast<int>(rng() % (kH + 1))};
        Canvas whole(kW, kH, GetParam()), cut(kW, kH, GetParam()), before(kW, kH, GetParam());
        // One seed for all three canvases: whole takes the full draw, cut the scissored one, and
        // before stays untouched as the reference for pixels outside.
        const std::uint32_t seed = rng();
        Prepare(whole, seed);
        Prepare(cut, seed);
        Prepare(before, seed);
        raster::Draw(d.call, whole.color, whole.depth);
        raster::Draw(d.call, cut.color, cut.depth, &scissor);
        ASSERT_TRUE(cut.GuardsIntact());
        const raster::Rect bounds = raster::DrawBounds(d.call, whole.color, whole.depth);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Right and bottom are exclusive: a scissor from 10 to 12 holds columns 10 and 11.
                const bool inside = x >= scissor.left && x < scissor.right && y >= scissor.top && y < scissor.bottom;
                const Canvas& expected = inside ? whole : before;
                ASSERT_EQ(cut.Pixel(x, y), expected.Pixel(x, y)) << x << "," << y << " round " << round;
                ASSERT_EQ(cut.Depth(x, y), expected.Depth(x, y)) << x << "," << y << " round " << round;
                // A write shows here only as a changed value, in colour or in depth.
                const bool written = whole.Pixel(x, y) != before.Pixel(x, y) || whole.Depth(x, y) != before.Depth(x, y);
                const bool inBounds = x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
                ASSERT_TRUE(!written || inBounds) << x << "," << y << " written outside the bounds, round " << round;
            }
    }
}

TEST_P(Scissor, PiecesThatTileTheTargetAddUpToTheWholeDraw) {
    std::mt19937 rng(99);
    for (int round = 0; round < 100; ++round) {
        const Drawn d = RandomDraw(rng);
        Canvas whole(kW, kH, GetParam()), pieces(kW, kH, GetParam());
        const std::uint32_t seed = rng();
        Prepare(whole, seed);
        Prepare(pieces, seed);
        raster::Draw(d.call, whole.color, whole.depth);
        // The cut lies at 1 to 52 across and 1 to 40 down, so none of the four tiles is empty.
        const int cx = 1 + static_cast<int>(rng() % (kW - 1)), cy = 1 + static_cast<int>(rng() % (kH - 1));
        // The tiles share edges but no pixels: with cx at 20, column 19 belongs to the left tiles
        // and column 20 to the right ones. Every pixel is therefore open to exactly one of the
        // four draws.
        const raster::Rect tiles[] = {{0, 0, cx, cy}, {cx, 0, kW, cy}, {0, cy, cx, kH}, {cx, cy, kW, kH}};
        for (const raster::Rect& t : tiles) raster::Draw(d.call, pieces.color, pieces.depth, &t);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                ASSERT_EQ(pieces.Pixel(x, y), whole.Pixel(x, y)) << x << "," << y << " round " << round;
                ASSERT_EQ(pieces.Depth(x, y), whole.Depth(x, y)) << x << "," << y << " round " << round;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Scissor,
                         testing::Values(raster::ColorFormat::X8R8G8B8, raster::ColorFormat::R5G6B5));

}  // namespace
