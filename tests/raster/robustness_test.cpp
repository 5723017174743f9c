// Hostile input: non-finite and extreme matrices and vertices, odd
// viewports and targets, short vertex buffers. Nothing may crash, read past
// the vertices or write outside the targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "raster_test_support.h"

namespace {

using namespace rastertest;
using raster::Primitive;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// A third of the values are ordinary ones from -3 to 3, the rest come from the pool of extremes.
float Wild(std::mt19937& rng) {
    const float pool[] = {0.0f,
                          -0.0f,
                          1.0f,
                          -1.0f,
                          0.5f,
                          1e38f,
                          -1e38f,
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          1e-40f,  // denormal
                          -1e-45f,
                          1e-30f,
                          1e7f};
    if (rng() % 3 == 0) return std::uniform_real_distribution<float>(-3, 3)(rng);
    return pool[rng() % std::size(pool)];
}

// Mode 0 keeps the identity, mode 1 replaces about a quarter of the elements and mode 2 replaces
// all of them. With three matrices per draw, at least about 1 draw in 27 keeps all three as
// identity.
raster::Matrix WildMatrix(std::mt19937& rng) {
    raster::Matrix m = ToRaster(Identity());
    const int mode = static_cast<int>(rng() % 3);
    for (auto& row : m.m)
        for (float& e : row)
            if (mode == 2 || (mode == 1 && rng() % 4 == 0)) e = Wild(rng);
    return m;
}

// Exactly vertexCount vertices in their own allocation, so a read past the
// end is caught by the sanitizer.
struct VertexBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t count = 0;
};

VertexBuffer WildVertices(std::mt19937& rng, std::uint32_t count) {
    VertexBuffer b;
    b.count = count;
    // A count of 0 still allocates room for one vertex; only the count tells the rasterizer that
    // nothing is there.
    b.bytes.reset(new std::uint8_t[std::max<std::uint32_t>(count, 1) * sizeof(Vertex)]);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Braces evaluate left to right, so the order of the random draws is fixed, which function
        // arguments would not guarantee.
        Vertex v{Wild(rng), Wild(rng), Wild(rng), static_cast<std::uint32_t>(rng())};
        std::memcpy(b.bytes.get() + i * sizeof(Vertex), &v, sizeof v);
    }
    return b;
}

// Half the results come from the pool, half from 0 to twice the target. The two largest values
// make 32-bit sums wrap: 0xFFFFFFFF + 1 is 0.
std::uint32_t WildSize(std::mt19937& rng, int target) {
    const std::uint32_t pool[] = {0u, 1u, static_cast<std::uint32_t>(target), static_cast<std::uint32_t>(2 * target),
                                  0x7FFFFFFFu, 0xFFFFFFFFu};
    return rng() % 2 ? pool[rng() % std::size(pool)] : static_cast<std::uint32_t>(rng() % (2 * target + 1));
}

TEST(Robustness, RandomHostileDrawsStayInsideTheTargets) {
    // One generator feeds the whole loop, so repeating draw n means running the draws before it as
    // well.
    std::mt19937 rng(2024);
    const raster::ColorFormat formats[] = {raster::ColorFormat::X8R8G8B8, raster::ColorFormat::A8R8G8B8,
                                           raster::ColorFormat::R5G6B5};
    for (int n = 0; n < 1500; ++n) {
        const int w = 1 + static_cast<int>(rng() % 24), h = 1 + static_cast<int>(rng() % 24);
        Canvas c(w, h, formats[n % 3], rng() % 4 != 0);
        // Only the stated width shrinks; the memory stays. As depth is never filled here, the
        // columns cut off still hold guard bytes and GuardsIntact checks them as padding.
        if (c.depth.pixels != nullptr && rng() % 4 == 0) c.depth.width = std::max(1, w - 5);  // smaller depth
        c.Fill(0);
        VertexBuffer vb = WildVertices(rng, static_cast<std::uint32_t>(rng() % 10));
        // The empty vector is a temporary, so the vertex pointer taken from it must be replaced
        // before drawing, as the next lines do.
        raster::DrawCall call = ScreenCall({}, rng() % 2 ? Primitive::TriangleList : Primitive::TriangleStrip, 0, w, h);
        call.vertices = vb.bytes.get();
        call.vertexCount = vb.count;
        // The largest count overflows 32-bit vertex arithmetic: plus 2 for a strip it wraps to 1,
        // and times 3 for a list to 0xFFFFFFFD.
        const std::uint32_t prims[] = {0u, 1u, 2u, 3u, 7u, 0xFFFFFFFFu};
        call.primitiveCount = prims[rng() % std::size(prims)];
        call.world = WildMatrix(rng);
        call.view = WildMatrix(rng);
        call.projection = WildMatrix(rng);
        // Two draws in three keep the origin at 0, so that many viewports still overlap the
        // target.
        call.viewport.x = rng() % 3 ? 0 : WildSize(rng, w);
        call.viewport.y = rng() % 3 ? 0 : WildSize(rng, h);
        call.viewport.width = WildSize(rng, w);
        call.viewport.height = WildSize(rng, h);
        // Three draws in four keep the usual limit on each end of the depth range.
        call.viewport.minZ = rng() % 4 ? 0.0f : Wild(rng);
        call.viewport.maxZ = rng() % 4 ? 1.0f : Wild(rng);
        call.states.zEnable = rng() % 2;
        call.states.zWrite = rng() % 2;
        call.states.zFunc = static_cast<raster::Compare>(rng() % 9);  // includes one past the last
        call.states.cull = static_cast<raster::Cull>(rng() % 3);
        call.states.lighting = rng() % 2;
        raster::Draw(call, c.color, c.depth);
        // With random input there is no expected picture, so only the guards are checked.
        ASSERT_TRUE(c.GuardsIntact()) << "draw " << n;
    }
}

constexpr int kSize = 12;

// A quad covering NDC [-1, 1]^2 fully.
const std::vector<Vertex> kQuad = {{-1.5f, 1.5f, 0.5f, kWhite}, {1.5f, 1.5f, 0.5f, kWhite},
                                   {-1.5f, -1.5f, 0.5f, kWhite}, {1.5f, -1.5f, 0.5f, kWhite}};

// Count never returns a negative number, so -1 cannot clash with a real expectation.
constexpr int kAnyCount = -1;

// The tweak is a plain function pointer, so the lambdas in the table cannot capture; they may only
// use their arguments, constants and statics.
struct HostileCase {
    const char* name;
    void (*tweak)(raster::DrawCall&, Canvas&);
    int expectedDrawn;  // pixels of the kSize x kSize target
};

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Each row changes the same full-target quad. The untouched first row must draw all 144 pixels,
// which shows that a 0 further down comes from the tweak and not from the setup.
const HostileCase kHostileCases[] = {
    {"plain_quad", [](raster::DrawCall&, Canvas&) {}, kSize * kSize},
    {"projection_with_nan_aspect",
     [](raster::DrawCall& c, Canvas&) {
         c.projection.m[0][0] = kNan;  // yScale / (0/0)
     },
     0},
    {"infinite_world", [](raster::DrawCall& c, Canvas&) { c.world.m[3][0] = kInf; }, 0},
    {"all_nan_view",
     [](raster::DrawCall& c, Canvas&) {
         for (auto& row : c.view.m)
             for (float& e : row) e = kNan;
     },
     0},
    {"huge_but_finite_scale",
     [](raster::DrawCall& c, Canvas&) {
         c.world.m[0][0] = c.world.m[1][1] = 1e9f;  // covers everything, far past the guard band
     },
     kSize * kSize},
    // Past about 1e12 times the guard band, double rounding when clipping
    // exceeds a pixel: the coverage is approximate, but stays in the target.
    {"astronomical_scale", [](raster::DrawCall& c, Canvas&) { c.world.m[0][0] = c.world.m[1][1] = 1e30f; }, kAnyCount},
    // w below the eye-plane epsilon counts as on the eye plane.
    {"denormal_w", [](raster::DrawCall& c, Canvas&) { c.projection.m[3][3] = 1e-40f; }, 0},
    {"negative_w_everywhere", [](raster::DrawCall& c, Canvas&) { c.projection.m[3][3] = -1.0f; }, 0},
    // w = z, and the first vertex at the eye, where w is exactly 0 and has
    // no screen position. A triangle through the eye is seen edge on.
    {"vertex_exactly_at_the_eye",
     [](raster::DrawCall& c, Canvas&) {
         // Sets w to z * 1 + 0, so vertices at z = 1 get w = 1 and the one at the origin gets w =
         // 0.
         c.projection.m[2][3] = 1.0f;
         c.projection.m[3][3] = 0.0f;
         // Static, because Draw reads the array after this lambda has returned. The last two
         // vertices are equal, so the strip's second triangle has no area and only the first one
         // touches the eye.
         static const Vertex kAtEye[4] = {
             {0, 0, 0, kWhite}, {-1, -1, 1, kWhite}, {1, -1, 1, kWhite}, {1, -1, 1, kWhite}};
         c.vertices = reinterpret_cast<const std::uint8_t*>(kAtEye);
     },
     0},
    {"zero_width_viewport", [](raster::DrawCall& c, Canvas&) { c.viewport.width = 0; }, 0},
    {"viewport_beyond_target", [](raster::DrawCall& c, Canvas&) { c.viewport.x = kSize + 3; }, 0},
    {"viewport_twice_the_target",
     [](raster::DrawCall& c, Canvas&) {
         // The target then shows just the upper left quarter of the viewport, NDC -1 to 0 across,
         // which the quad still covers.
         c.viewport.width = 2 * kSize;
         c.viewport.height = 2 * kSize;
     },
     kSize * kSize},
    {"viewport_of_max_size",
     [](raster::DrawCall& c, Canvas&) {
         // In 32 bits x + width wraps to 0xFFFFFFEF. The left edge alone is already far beyond the
         // target, so nothing may be drawn.
         c.viewport.x = 0xFFFFFFF0u;
         c.viewport.width = 0xFFFFFFFFu;
     },
     0},
    {"viewport_nan_depth_range",
     [](raster::DrawCall& c, Canvas&) {
         // The depth test is off in this call, so a NaN depth must not cost any pixels.
         c.viewport.minZ = kNan;
         c.viewport.maxZ = kNan;
     },
     kSize * kSize},
    {"depth_buffer_half_as_wide",
     [](raster::DrawCall& c, Canvas& t) {
         // Depth testing must be on for the depth buffer's size to matter: only the 6 columns both
         // targets share are drawn, 6 * 12 = 72 pixels.
         c.states.zEnable = true;
         t.depth.width = kSize / 2;
     },
     kSize * kSize / 2},
    // Only the first triangle has its vertices: the 78 centres with x + y < 12.
    {"too_few_vertices_for_strip", [](raster::DrawCall& c, Canvas&) { c.vertexCount = 3; }, 78},
    {"two_vertices", [](raster::DrawCall& c, Canvas&) { c.vertexCount = 2; }, 0},
    {"null_vertices", [](raster::DrawCall& c, Canvas&) { c.vertices = nullptr; }, 0},
    {"unknown_primitive", [](raster::DrawCall& c, Canvas&) { c.primitive = static_cast<Primitive>(7); }, 0},
    {"stride_too_small_for_a_position", [](raster::DrawCall& c, Canvas&) { c.layout.stride = 8; }, 0},
    {"diffuse_past_the_stride", [](raster::DrawCall& c, Canvas&) { c.layout.diffuseOffset = 14; }, 0},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileDraw : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileDraw, DrawsWhatItShouldAndNothingElse) {
    const HostileCase& hc = GetParam();
    Canvas c(kSize, kSize);
    c.Fill(0);
    // The farthest depth, so the quad at 0.5 passes in the case that turns depth testing on.
    c.FillDepth(65535);
    // The strip's vertices in an allocation of exactly their size.
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[kQuad.size() * sizeof(Vertex)]);
    std::memcpy(bytes.get(), kQuad.data(), kQuad.size() * sizeof(Vertex));
    // Asks for 1000 triangles although four strip vertices make only two, so even the plain case
    // relies on the draw stopping at the vertex count.
    raster::DrawCall call = ScreenCall({}, Primitive::TriangleStrip, 1000, kSize, kSize);
    call.vertices = bytes.get();
    call.vertexCount = static_cast<std::uint32_t>(kQuad.size());
    // Runs after the setup so that a case can override anything in the call or the canvas.
    hc.tweak(call, c);
    raster::Draw(call, c.color, c.depth);
    // FillDepth wrote 65535 to all 12 columns. With the width left at 6, the guard check would
    // take columns 6 to 11 for padding and fail on them.
    c.depth.width = kSize;  // restore for the guard check
    ASSERT_TRUE(c.GuardsIntact());
    if (hc.expectedDrawn != kAnyCount) {
        EXPECT_EQ(c.Count(kWhite), hc.expectedDrawn);
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HostileDraw, testing::ValuesIn(kHostileCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
