// Which pixels a triangle covers: sub-pixel positions, the top-left rule,
// exact partition of shared edges, and the integer-centre convention.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "raster_coverage.h"
#include "raster_test_support.h"

namespace {

using namespace rastertest;
using raster::Primitive;
using Pt = std::array<double, 2>;
using PixelSet = std::set<std::pair<int, int>>;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr int kSmall = 8;  // a power of two keeps screen <-> NDC exact

PixelSet Drawn(const Canvas& c, std::uint32_t bits = kWhite) {
    PixelSet s;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            if (c.Pixel(x, y) == bits) s.insert({x, y});
    return s;
}

PixelSet DrawScreenTriangle(const std::array<Pt, 3>& t, int size = kSmall) {
    Canvas c(size, size);
    c.Fill(0);
    std::vector<Vertex> v;
    for (const Pt& p : t) v.push_back(AtScreen(p[0], p[1], 0.5, kWhite, size, size));
    raster::Draw(ScreenCall(v, Primitive::TriangleList, 1, size, size), c.color, c.depth);
    EXPECT_TRUE(c.GuardsIntact());
    return Drawn(c);
}

struct CoverageCase {
    const char* name;
    std::array<Pt, 3> tri;
    std::vector<std::pair<int, int>> covered;  // exactly these pixels
};

constexpr double kSnapsDown = 1.0 + 1.0 / 1024;  // rounds to 1.0 on the 1/256 grid
constexpr double kSnapsUp = 1.0 + 3.0 / 1024;    // rounds to 1 + 1/256

const CoverageCase kCoverageCases[] = {
    {"tiny_around_one_centre", {{{0.9, 0.9}, {1.2, 0.9}, {0.9, 1.2}}}, {{1, 1}}},
    {"tiny_between_centres", {{{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}}}, {}},
    // Two halves of the square [0.5, 2.5]^2: the centres on the diagonal go
    // to the half whose left edge it is.
    {"upper_half_square", {{{0.5, 0.5}, {2.5, 0.5}, {0.5, 2.5}}}, {{1, 1}}},
    {"lower_half_square", {{{2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}}}, {{2, 1}, {1, 2}, {2, 2}}},
    // A left edge 1/1024 px right of column 1 snaps onto its centres.
    {"left_edge_snaps_onto_centres", {{{kSnapsDown, 0.5}, {2.5, 0.5}, {kSnapsDown, 2.5}}}, {{1, 1}, {2, 1}, {1, 2}}},
    {"left_edge_snaps_past_centres", {{{kSnapsUp, 0.5}, {2.5, 0.5}, {kSnapsUp, 2.5}}}, {{2, 1}}},
    // A sliver 1/256 px high: its top edge runs through a row of centres.
    {"sliver_top_edge_on_centres", {{{0.5, 1.0}, {6.5, 1.0}, {0.5, 1.0 + 1.0 / 256}}},
     {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
    {"sliver_bottom_edge_on_centres", {{{0.5, 1.0 - 1.0 / 256}, {6.5, 1.0}, {0.5, 1.0}}}, {}},
};

void PrintTo(const CoverageCase& c, std::ostream* os) { *os << c.name; }

class SubpixelCoverage : public testing::TestWithParam<CoverageCase> {};

TEST_P(SubpixelCoverage, DrawsExactlyTheCentresInside) {
    const CoverageCase& c = GetParam();
    const PixelSet expected(c.covered.begin(), c.covered.end());
    EXPECT_EQ(DrawScreenTriangle(c.tri), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubpixelCoverage, testing::ValuesIn(kCoverageCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct TopLeftCase {
    const char* name;
    std::array<Pt, 3> tri;  // pixel (2, 2) lies exactly on one edge
    bool drawn;
    std::pair<int, int> interior;  // a centre well inside, to show the triangle drew
};

const TopLeftCase kTopLeftCases[] = {
    {"top_edge", {{{1, 2}, {4, 2}, {1, 5}}}, true, {2, 3}},
    {"bottom_edge", {{{1, -1}, {4, 2}, {1, 2}}}, false, {2, 1}},
    {"left_vertical_edge", {{{2, 0}, {5, 3}, {2, 5}}}, true, {3, 3}},
    {"right_vertical_edge", {{{2, -1}, {2, 5}, {-1, 2}}}, false, {1, 2}},
    {"left_sloped_edge", {{{0, 4}, {4, 0}, {4, 4}}}, true, {3, 3}},
    {"right_sloped_edge", {{{0, 0}, {4, 4}, {0, 4}}}, false, {1, 3}},
};

void PrintTo(const TopLeftCase& c, std::ostream* os) { *os << c.name; }

class TopLeftRule : public testing::TestWithParam<TopLeftCase> {};

// Every vertex order (both windings) must give the same pixels.
TEST_P(TopLeftRule, CentreOnEdgeDrawnOnlyForTopAndLeftEdges) {
    const TopLeftCase& c = GetParam();
    std::array<int, 3> order = {0, 1, 2};
    const PixelSet first = DrawScreenTriangle(c.tri);
    EXPECT_EQ(first.count({2, 2}) == 1, c.drawn);
    EXPECT_EQ(first.count(c.interior), 1u);
    do {
        const PixelSet s = DrawScreenTriangle({c.tri[order[0]], c.tri[order[1]], c.tri[order[2]]});
        EXPECT_EQ(s, first) << "order " << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TopLeftRule, testing::ValuesIn(kTopLeftCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Exact classification of a pixel centre against a triangle given in 1/256 px.
struct GridTriangle {
    std::int64_t x[3], y[3];
    std::int64_t Cross(int i, std::int64_t px, std::int64_t py) const {
        const int j = (i + 1) % 3;
        return (x[j] - x[i]) * (py - y[i]) - (y[j] - y[i]) * (px - x[i]);
    }
    // +1 strictly inside, 0 on the boundary, -1 outside (either winding).
    int Classify(std::int64_t px, std::int64_t py) const {
        const std::int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        bool onEdge = false;
        for (int i = 0; i < 3; ++i) {
            const std::int64_t c = Cross(i, px, py) * (area > 0 ? 1 : -1);
            if (c < 0) return -1;
            onEdge = onEdge || c == 0;
        }
        return onEdge ? 0 : 1;
    }
};

std::int64_t Side(const std::int64_t a[2], const std::int64_t b[2], const std::int64_t p[2]) {
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
}

// Two triangles of a strip share the edge v1-v2; v0 and v3 lie on
// opposite sides of it. Every centre strictly inside either triangle or on
// the open shared edge is drawn exactly once, nothing outside is drawn.
TEST(SharedEdgePartition, StripQuadsCoverEveryPixelExactlyOnce) {
    constexpr int kSize = 64;
    std::mt19937 rng(1234);
    std::uniform_int_distribution<std::int64_t> coord(-16 * 256, 80 * 256);
    std::uniform_int_distribution<int> snapToPixelLattice(0, 3);
    int sharedCentres = 0;
    for (int quad = 0; quad < 300; ++quad) {
        std::int64_t v[4][2];
        do {
            for (auto& p : v) {
                p[0] = coord(rng);
                p[1] = coord(rng);
                // Often put vertices on half or whole pixels so edges hit centres.
                const int lattice = snapToPixelLattice(rng);
                if (lattice > 0) {
                    const std::int64_t step = lattice == 1 ? 256 : 128;
                    p[0] = p[0] / step * step;
                    p[1] = p[1] / step * step;
                }
            }
        } while (!(Side(v[1], v[2], v[0]) > 0 && Side(v[1], v[2], v[3]) < 0) &&
                 !(Side(v[1], v[2], v[0]) < 0 && Side(v[1], v[2], v[3]) > 0));

        std::vector<Vertex> verts;
        for (auto& p : v) verts.push_back(AtScreen(p[0] / 256.0, p[1] / 256.0, 0.5, kWhite, kSize, kSize));
        Canvas a(kSize, kSize), b(kSize, kSize), both(kSize, kSize);
        a.Fill(0);
        b.Fill(0);
        both.Fill(0);
        const std::vector<Vertex> first(verts.begin(), verts.begin() + 3), second(verts.begin() + 1, verts.end());
        raster::Draw(ScreenCall(first, Primitive::TriangleStrip, 1, kSize, kSize), a.color, a.depth);
        raster::Draw(ScreenCall(second, Primitive::TriangleStrip, 1, kSize, kSize), b.color, b.depth);
        raster::Draw(ScreenCall(verts, Primitive::TriangleStrip, 2, kSize, kSize), both.color, both.depth);
        ASSERT_TRUE(a.GuardsIntact() && b.GuardsIntact() && both.GuardsIntact());

        const GridTriangle ta{{v[0][0], v[1][0], v[2][0]}, {v[0][1], v[1][1], v[2][1]}};
        const GridTriangle tb{{v[1][0], v[2][0], v[3][0]}, {v[1][1], v[2][1], v[3][1]}};
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const bool inA = a.Pixel(x, y) == kWhite, inB = b.Pixel(x, y) == kWhite;
                ASSERT_FALSE(inA && inB) << "quad " << quad << " pixel " << x << "," << y << " drawn twice";
                ASSERT_EQ(both.Pixel(x, y) == kWhite, inA || inB) << "quad " << quad << " strip differs";
                const std::int64_t p[2] = {x * 256, y * 256};
                const int ca = ta.Classify(p[0], p[1]), cb = tb.Classify(p[0], p[1]);
                // Strictly inside: drawn; outside the closure: not drawn.
                if (ca != 0) {
                    ASSERT_EQ(inA, ca > 0) << "quad " << quad << " pixel " << x << "," << y;
                }
                if (cb != 0) {
                    ASSERT_EQ(inB, cb > 0) << "quad " << quad << " pixel " << x << "," << y;
                }
                const bool onShared = ca == 0 && cb == 0 && Side(v[1], v[2], p) == 0;
                if (onShared) {
                    // On the segment's line and within both closures: the
                    // open shared edge or one of its end points.
                    const bool endPoint = (p[0] == v[1][0] && p[1] == v[1][1]) || (p[0] == v[2][0] && p[1] == v[2][1]);
                    if (!endPoint) {
                        ++sharedCentres;
                        ASSERT_TRUE(inA || inB) << "quad " << quad << " gap at " << x << "," << y;
                    }
                }
            }
        }
    }
    EXPECT_GT(sharedCentres, 50);  // the lattice choice really put centres on shared edges
}

// A pixel is drawn iff its integer centre, mapped back to NDC as
// (2px/W - 1, 1 - 2py/H), lies inside the triangle - including triangles
// so large that they are clipped to the guard band.
TEST(PixelCentreConvention, DrawnIffIntegerCentreInside) {
    constexpr int kW = 40, kH = 30;
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> ndc(-1.5f, 1.5f);
    std::uniform_real_distribution<float> huge(-1e5f, 1e5f);
    int decided = 0;
    for (int n = 0; n < 200; ++n) {
        std::vector<Vertex> v(3);
        for (auto& p : v) {
            const bool far = n % 5 == 0;
            p = {far ? huge(rng) : ndc(rng), far ? huge(rng) : ndc(rng), 0.5f, kWhite};
        }
        double tri[3][2];
        for (int i = 0; i < 3; ++i) {
            tri[i][0] = (1.0 + v[i].x) * kW / 2;
            tri[i][1] = (1.0 - v[i].y) * kH / 2;
        }
        Canvas c(kW, kH);
        c.Fill(0);
        raster::Draw(ScreenCall(v, Primitive::TriangleList, 1, kW, kH), c.color, c.depth);
        ASSERT_TRUE(c.GuardsIntact());
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const double d = InsideDistance(tri, x, y);
                if (std::fabs(d) <= kSnapMargin) continue;
                ++decided;
                ASSERT_EQ(c.Pixel(x, y) == kWhite, d > 0) << "triangle " << n << " pixel " << x << "," << y;
            }
        }
    }
    EXPECT_GT(decided, 200 * kW * kH * 9 / 10);
}

// The row walker (exact stepping of edge crossings) against the per-pixel
// definition, for small, sliver and huge triangles near the range limits.
TEST(SpanWalker, MatchesPerPixelEdgeTests) {
    using raster::detail::FixedPoint;
    using raster::Rect;
    std::mt19937 rng(7);
    const std::int64_t lo = static_cast<std::int64_t>(raster::detail::kMinVertexPx) * 256;
    const std::int64_t hi = static_cast<std::int64_t>(raster::detail::kMaxVertexPx) * 256;
    const Rect clips[] = {{0, 0, 48, 40}, {1000, 700, 1032, 730}, {(1 << 20) - 40, (1 << 20) - 30, 1 << 20, 1 << 20}};
    for (int n = 0; n < 4000; ++n) {
        const Rect& clip = clips[n % 3];
        FixedPoint v[3];
        const int kind = n % 5;
        for (auto& p : v) {
            if (kind == 3) {  // anywhere in range: huge triangles
                p.x = std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
                p.y = std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
            } else if (kind == 4) {  // small, on the pixel lattice: crossings land exactly on centres
                p.x = (clip.left + std::uniform_int_distribution<std::int64_t>(-2, 10)(rng)) * 256;
                p.y = (clip.top + std::uniform_int_distribution<std::int64_t>(-2, 10)(rng)) * 256;
            } else {  // around the clip rect, 1/256 steps, sometimes on the half-pixel lattice
                p.x = std::uniform_int_distribution<std::int64_t>((clip.left - 8) * 256, (clip.right + 8) * 256)(rng);
                p.y = std::uniform_int_distribution<std::int64_t>((clip.top - 8) * 256, (clip.bottom + 8) * 256)(rng);
                if (kind == 1) {
                    p.x &= ~std::int64_t{127};
                    p.y &= ~std::int64_t{127};
                }
            }
        }
        if (kind == 2) v[2] = {v[0].x + (v[1].x - v[0].x) / 2 + 1, v[0].y + (v[1].y - v[0].y) / 2};  // sliver
        std::int64_t area = raster::detail::SignedArea2(v[0], v[1], v[2]);
        if (area == 0) continue;
        if (area < 0) std::swap(v[1], v[2]);
        const auto tri = raster::detail::SetupCoverage(v[0], v[1], v[2], clip);
        const int w = clip.right - clip.left;
        std::vector<char> walked(static_cast<std::size_t>(w) * (clip.bottom - clip.top), 0);
        for (raster::detail::SpanWalker walk(tri); !walk.Done(); walk.NextRow()) {
            int x0, x1;
            walk.Span(&x0, &x1);
            ASSERT_TRUE(x0 >= x1 || (x0 >= clip.left && x1 <= clip.right && walk.Row() >= clip.top && walk.Row() < clip.bottom));
            for (int x = x0; x < x1; ++x) walked[(walk.Row() - clip.top) * w + (x - clip.left)] = 1;
        }
        for (int y = clip.top; y < clip.bottom; ++y)
            for (int x = clip.left; x < clip.right; ++x)
                ASSERT_EQ(walked[(y - clip.top) * w + (x - clip.left)] != 0, raster::detail::Covers(tri, x, y))
                    << "triangle " << n << " pixel " << x << "," << y;
    }
}

}  // namespace
