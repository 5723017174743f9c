// Vertex colour: lighting, perspective-correct gouraud shading, and the
// pixel formats it is stored in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "raster_test_support.h"

namespace {

using namespace rastertest;
using raster::ColorFormat;

// Draws small scenes and compares raw stored pixels with values worked out by hand or by an
// independent calculation in double precision. The lighting and packing tests use shapes that
// cover the target, so coverage plays no part in them, while the gouraud test traces a ray through
// each pixel to find the weights a correct renderer must have used. Each test fills or clears its
// canvases first, draws, checks the guards and then reads pixels. Vertex data has to stay alive
// until the draw has finished.
constexpr int kSize = 16;

// A triangle covering pixel (8, 8), given either with or without a diffuse
// colour in its vertices.
raster::DrawCall CoveringCall(std::vector<std::uint8_t>& storage, bool withDiffuse, std::uint32_t diffuse) {
    // These clip-space corners contain the whole viewport: the long edge x + y = 2 only touches
    // its corner at (1, 1), so pixel (8, 8) is well inside.
    const float pos[3][3] = {{-1, -1, 0.5f}, {3, -1, 0.5f}, {-1, 3, 0.5f}};
    raster::DrawCall call = ScreenCall({}, raster::Primitive::TriangleList, 1, kSize, kSize);
    // ASSERT_TRUE needs a function returning void, so a decoding failure is recorded here and the
    // function carries on.
    EXPECT_TRUE(raster::DecodeFvf(withDiffuse ? 0x042 : 0x002, &call.layout));
    storage.assign(3 * call.layout.stride, 0);
    for (int i = 0; i < 3; ++i) {
        // The position takes the first 12 bytes of each vertex and the diffuse colour, when
        // present, the next 4. The stride comes from the decoded layout, so both layouts share
        // this loop.
        std::memcpy(&storage[i * call.layout.stride], pos[i], 12);
        if (withDiffuse) std::memcpy(&storage[i * call.layout.stride + 12], &diffuse, 4);
    }
    // The call points into the caller's storage, which must outlive the draw and must not be
    // resized before it.
    call.vertices = storage.data();
    call.vertexCount = 3;
    return call;
}

struct LightingCase {
    const char* name;
    ColorFormat format;
    bool withDiffuse;
    std::uint32_t diffuse;
    bool lighting;
    // Raw bits as stored in the format, not a colour expanded back to 32 bits. For R5G6B5,
    // 0x123456 gives 2 << 11 | 13 << 5 | 10 = 0x11AA.
    std::uint32_t expected;
};

// Lit with no lights and a black material, the result is black; alpha is
// the diffuse material's: the vertex colour's when it has one, else 0.
const LightingCase kLightingCases[] = {
    {"unlit_diffuse", ColorFormat::A8R8G8B8, true, 0x80FF00FFu, false, 0x80FF00FFu},
    {"lit_diffuse_keeps_alpha", ColorFormat::A8R8G8B8, true, 0x80FF00FFu, true, 0x80000000u},
    {"lit_opaque_diffuse", ColorFormat::X8R8G8B8, true, 0xFF123456u, true, 0xFF000000u},
    {"unlit_no_diffuse_is_white", ColorFormat::A8R8G8B8, false, 0, false, 0xFFFFFFFFu},
    {"lit_no_diffuse_is_black_material", ColorFormat::A8R8G8B8, false, 0, true, 0x00000000u},
    {"unlit_r5g6b5", ColorFormat::R5G6B5, true, 0xFF123456u, false, 0x11AAu},
    {"lit_r5g6b5", ColorFormat::R5G6B5, true, 0xFFFFFFFFu, true, 0x0000u},
};

void PrintTo(const LightingCase& c, std::ostream* os) { *os << c.name; }

class Lighting : public testing::TestWithParam<LightingCase> {};

TEST_P(Lighting, PixelHoldsTheLitColour) {
    const LightingCase& lc = GetParam();
    Canvas c(kSize, kSize, lc.format);
    // A background that no case expects: several lit cases expect zero or black, which a zeroed
    // canvas could show without any drawing.
    c.Fill(0x5A5A5A5Au);
    std::vector<std::uint8_t> storage;
    raster::DrawCall call = CoveringCall(storage, lc.withDiffuse, lc.diffuse);
    call.states.lighting = lc.lighting;
    raster::Draw(call, c.color, c.depth);
    ASSERT_TRUE(c.GuardsIntact());
    EXPECT_EQ(c.Pixel(8, 8), lc.expected);
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Lighting, testing::ValuesIn(kLightingCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct FormatCase {
    // The packing truncates: 0x070307 loses every channel and gives 0, while 0x080408 is the
    // smallest step in each and gives 0x0821. Alpha has no effect, as 0x00FFFFFF still packs to
    // 0xFFFF.
    std::uint32_t argb, r5g6b5;
};

// ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3), worked out by hand.
const FormatCase kFormatCases[] = {
    {0xFFFF0000u, 0xF800}, {0xFF00FF00u, 0x07E0}, {0xFF0000FFu, 0x001F}, {0x00FFFFFFu, 0xFFFF},
    {0xFF123456u, 0x11AA}, {0xFF070307u, 0x0000}, {0xFF080408u, 0x0821},
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << "0x" << std::hex << c.argb << " -> 0x" << c.r5g6b5 << std::dec;
}

class R5G6B5 : public testing::TestWithParam<FormatCase> {};

TEST_P(R5G6B5, ClearAndDrawStoreTheSamePackedValue) {
    const FormatCase fc = GetParam();
    Canvas cleared(kSize, kSize, ColorFormat::R5G6B5), drawn(kSize, kSize, ColorFormat::R5G6B5);
    raster::ClearColor(cleared.color, fc.argb, nullptr, 0);
    drawn.Fill(0);
    // The corners lie one pixel or more outside the target, so no pixel centre falls on the outer
    // edges and the strip must fill every pixel.
    const std::vector<Vertex> quad = {AtScreen(-1, -1, 0.5, fc.argb, kSize, kSize),
                                      AtScreen(kSize + 1, -1, 0.5, fc.argb, kSize, kSize),
                                      AtScreen(-1, kSize + 1, 0.5, fc.argb, kSize, kSize),
                                      AtScreen(kSize + 1, kSize + 1, 0.5, fc.argb, kSize, kSize)};
    raster::Draw(ScreenCall(quad, raster::Primitive::TriangleStrip, 2, kSize, kSize), drawn.color, drawn.depth);
    ASSERT_TRUE(cleared.GuardsIntact() && drawn.GuardsIntact());
    // Comparing both canvases with the same hand-worked value over the full area catches a clear
    // and a draw that round differently, as well as any pixel missed.
    EXPECT_EQ(cleared.Count(fc.r5g6b5), kSize * kSize);
    EXPECT_EQ(drawn.Count(fc.r5g6b5), kSize * kSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, R5G6B5, testing::ValuesIn(kFormatCases));

struct GouraudCase {
    const char* name;
    // World-space corners; the vertex colours are the same for every case and are set in the test.
    Vec3 tri[3];
    ColorFormat format;
};

// Camera at (0.5, 1, -2) looking at (0.5, 0, 0); the triangles recede
// steeply, so screen-affine colours would be far off.
const GouraudCase kGouraudCases[] = {
    {"receding_ground", {{-1, 0, -1}, {2, 0, -1}, {0.5, 0, 20}}, ColorFormat::A8R8G8B8},
    {"crossing_the_eye_plane", {{-1, 0, 0}, {2, 0, 0}, {0.5, 0, -8}}, ColorFormat::A8R8G8B8},
    {"receding_ground_r5g6b5", {{-1, 0, -1}, {2, 0, -1}, {0.5, 0, 20}}, ColorFormat::R5G6B5},
};

void PrintTo(const GouraudCase& c, std::ostream* os) { *os << c.name; }

class Gouraud : public testing::TestWithParam<GouraudCase> {};

// Each pixel's colour is the vertex colours weighted by where the pixel's
// ray meets the triangle in 3D.
TEST_P(Gouraud, ColoursArePerspectiveCorrect) {
    const GouraudCase& gc = GetParam();
    constexpr int kW = 80, kH = 60;
    const Camera cam = MakeCamera({0.5, 1, -2}, {0.5, 0, 0}, {0, 1, 0}, 0.9, kW, kH, 0.0, 100.0);
    // Red, green and blue each belong to one vertex, so each of those channels is 255 times that
    // vertex's weight. Alpha mixes all three: equal weights give (255 + 128 + 64) / 3 = 149.
    const std::uint32_t colors[3] = {0xFFFF0000u, 0x8000FF00u, 0x400000FFu};
    std::vector<Vertex> v;
    for (int i = 0; i < 3; ++i)
        v.push_back({static_cast<float>(gc.tri[i].x), static_cast<float>(gc.tri[i].y),
                     static_cast<float>(gc.tri[i].z), colors[i]});
    Canvas c(kW, kH, gc.format);
    c.Fill(0);
    raster::Draw(CameraCall(v, raster::Primitive::TriangleList, 1, cam), c.color, c.depth);
    ASSERT_TRUE(c.GuardsIntact());
    const bool r565 = gc.format == ColorFormat::R5G6B5;
    // Screen positions where every vertex is in front of the eye, to show
    // how far plain screen-space interpolation would be off.
    double screen[3][2];
    // Stays true only if all three vertices have positive view depth. In the eye-plane case the
    // third vertex, at z = -8, is behind the eye at z = -2, so its screen position means nothing
    // and the affine comparison is skipped.
    bool projectable = true;
    for (int i = 0; i < 3; ++i) {
        const Vec3 d{gc.tri[i].x - cam.eye.x, gc.tri[i].y - cam.eye.y, gc.tri[i].z - cam.eye.z};
        const double vx = d.x * cam.xaxis.x + d.y * cam.xaxis.y + d.z * cam.xaxis.z;
        const double vy = d.x * cam.yaxis.x + d.y * cam.yaxis.y + d.z * cam.yaxis.z;
        const double vz = d.x * cam.zaxis.x + d.y * cam.zaxis.y + d.z * cam.zaxis.z;
        projectable = projectable && vz > 0;
        // Maps NDC to pixels with integer centres: 0 becomes x = 40 and y = 30 here, with y
        // flipped to point down.
        screen[i][0] = (1 + vx * cam.xScale / vz) * kW / 2;
        screen[i][1] = (1 - vy * cam.yScale / vz) * kH / 2;
    }
    int checked = 0;
    double worstAffineError = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            bool hit;
            // Pixels that are ambiguous or missed by the ray are left out, so this test judges
            // colour and not edge coverage.
            if (!Unambiguous([&](double px, double py) { return RayHits(cam, px, py, gc.tri); }, x, y, 0.01, &hit) ||
                !hit)
                continue;
            double w[3];
            RayHits(cam, x, y, gc.tri, w);
            const std::uint32_t got = c.Pixel(x, y);
            // k counts bytes from the low end: blue, green, red, alpha. R5G6B5 stores no alpha, so
            // its fourth pass checks nothing.
            for (int k = 0; k < 4; ++k) {
                double want = 0;
                for (int i = 0; i < 3; ++i) want += w[i] * ((colors[i] >> (8 * k)) & 0xFF);
                if (!r565) {
                    ASSERT_NEAR(static_cast<double>((got >> (8 * k)) & 0xFF), want, 1.0) << x << "," << y << " ch " << k;
                } else if (k < 3) {
                    const int bits = k == 1 ? 6 : 5, shift = k == 0 ? 0 : (k == 1 ? 5 : 11);
                    const double stored = (got >> shift) & ((1u << bits) - 1);
                    // The expected value is scaled to the stored width, so the tolerance is one
                    // step of the 5- or 6-bit channel: 200 becomes 25 in red and 50 in green.
                    ASSERT_NEAR(stored, want / (1 << (8 - bits)), 1.0) << x << "," << y << " ch " << k;
                }
            }
            if (projectable) {
                const double area = (screen[1][0] - screen[0][0]) * (screen[2][1] - screen[0][1]) -
                                    (screen[1][1] - screen[0][1]) * (screen[2][0] - screen[0][0]);
                // The area spanned by the pixel and vertices 1 and 2, over the whole area, is
                // vertex 0's weight in screen space. Both areas are signed, so the winding cancels
                // out. Times 255, the gap to w[0] is an error in red levels.
                const double affine0 = ((screen[1][0] - x) * (screen[2][1] - y) - (screen[1][1] - y) * (screen[2][0] - x)) / area;
                worstAffineError = std::max(worstAffineError, 255 * std::fabs(affine0 - w[0]));
            }
            ++checked;
        }
    // Guards against a pass in which nearly every pixel was skipped.
    EXPECT_GT(checked, 100);
    if (projectable) {
        // Shows that the scene can tell the two methods apart: affine shading would miss by over
        // 20 levels somewhere, far beyond the tolerance of 1.
        EXPECT_GT(worstAffineError, 20.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Gouraud, testing::ValuesIn(kGouraudCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
