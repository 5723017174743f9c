// Homogeneous clipping: triangles through the eye plane are cut, never
// wrapped round; near and far planes cut at the right depth.
#include <gtest/gtest.h>

#include <vector>

#include "raster_test_support.h"

namespace {

using namespace rastertest;

// Draws one white triangle on a cleared canvas and compares the pixels with a second opinion: for
// each pixel, a ray from the camera is intersected with the unclipped triangle in double
// precision. As the reference needs no clipping or projection of vertices, it stays valid where
// vertices lie behind the eye. Pixels whose answer is not clear-cut are left out, and the number
// of hits is checked afterwards, so a case cannot pass merely because nothing was compared.
constexpr int kW = 96, kH = 72;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

struct ClipCase {
    const char* name;
    Vec3 tri[3];
    double zn, zf;
    // Whether the reference should find at least one hit; it guards the case's geometry, while the
    // drawing is checked pixel by pixel.
    bool anyVisible;
    bool viewSpace = false;  // tri given as (right, up, depth) from the eye
};

// Camera at (0.5, 1, -2) looking at (0.5, 0, 0); view depth grows with z.
const ClipCase kClipCases[] = {
    {"one_vertex_behind_eye", {{-1, 0, 1}, {2, 0, 1}, {0.5, 0, -5}}, 0.0, 100.0, true},
    {"two_vertices_behind_eye", {{0.5, 0, 2}, {-1, 0, -5}, {2, 0, -5}}, 0.0, 100.0, true},
    {"all_behind_eye", {{-1, 0, -4}, {2, 0, -4}, {0.5, 0, -6}}, 0.0, 100.0, false},
    {"ground_reaching_far_behind", {{-50, 0, -50}, {50, 0, -50}, {0, 0, 50}}, 0.0, 100.0, true},
    {"wall_beside_and_behind", {{0.3, -3, -6}, {0.3, 3, -6}, {0.6, 0, 4}}, 0.0, 100.0, true},
    {"crossing_near_plane", {{-1, 0, -1.9}, {2, 0, -1.9}, {0.5, 0, 3}}, 0.8, 100.0, true},
    // A ramp rising away from the eye, in view from depth 0.2 on: the near
    // plane cuts a visible part of it.
    {"ramp_through_near_plane", {{-1, -0.1, 0.2}, {1, -0.1, 0.2}, {0, 0.5, 6}}, 0.8, 100.0, true, true},
    {"crossing_far_plane", {{-2, 0, 1}, {3, 0, 1}, {0.5, 0, 40}}, 0.1, 12.0, true},
    {"beyond_far_plane", {{-2, 0, 30}, {3, 0, 30}, {0.5, 0, 40}}, 0.1, 12.0, false},
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class Clipping : public testing::TestWithParam<ClipCase> {};

TEST_P(Clipping, DrawnPixelsAreThoseWhoseRayHitsInsideTheFrustum) {
    const ClipCase& cc = GetParam();
    const Camera cam = MakeCamera({0.5, 1, -2}, {0.5, 0, 0}, {0, 1, 0}, 0.9, kW, kH, cc.zn, cc.zf);
    Vec3 tri[3];
    for (int i = 0; i < 3; ++i) {
        const Vec3& p = cc.tri[i];
        // A view-space point becomes a world point by walking from the eye along the camera's
        // axes: x to the right, y up, z forward. Such a case can then state its depth against zn
        // directly.
        tri[i] = !cc.viewSpace ? p
                               : Vec3{cam.eye.x + p.x * cam.xaxis.x + p.y * cam.yaxis.x + p.z * cam.zaxis.x,
                                      cam.eye.y + p.x * cam.xaxis.y + p.y * cam.yaxis.y + p.z * cam.zaxis.y,
                                      cam.eye.z + p.x * cam.xaxis.z + p.y * cam.yaxis.z + p.z * cam.zaxis.z};
    }
    // Both windings must draw the same pixels, so a triangle is not dropped for facing away. Only
    // the drawn vertices are reversed; the reference keeps the order of tri.
    for (bool reversed : {false, true}) {
        std::vector<Vertex> v;
        for (int i = 0; i < 3; ++i) {
            const Vec3& p = tri[reversed ? 2 - i : i];
            v.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), kWhite});
        }
        Canvas c(kW, kH);
        // Zero differs from kWhite, so a white pixel can only come from the draw.
        c.Fill(0);
        raster::Draw(CameraCall(v, raster::Primitive::TriangleList, 1, cam), c.color, c.depth);
        ASSERT_TRUE(c.GuardsIntact());
        int hits = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                bool hit;
                // hit is used only when this returns true; a skipped pixel is neither asserted nor
                // counted.
                if (!Unambiguous([&](double px, double py) { return RayHits(cam, px, py, tri); }, x, y, kSnapMargin,
                                 &hit))
                    continue;
                hits += hit ? 1 : 0;
                // Fails in both directions: for a hole inside the visible part and for a pixel
                // drawn where the ray misses, as a triangle wrapped round the eye would give.
                ASSERT_EQ(c.Pixel(x, y) == kWhite, hit) << "pixel " << x << "," << y << (reversed ? " reversed" : "");
            }
        }
        EXPECT_EQ(hits > 0, cc.anyVisible);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Clipping, testing::ValuesIn(kClipCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A vertex exactly on the eye plane (w == 0) has no screen position; the
// triangle is cut just in front of it.
TEST(ClippingEyePlane, VertexOnTheEyePlaneIsCutNotProjected) {
    const Camera cam = MakeCamera({0.5, 1, -2}, {0.5, 0, 0}, {0, 1, 0}, 0.9, kW, kH, 0.0, 100.0);
    // Two units right and half a unit down from the eye with nothing along zaxis, so the view
    // depth is zero apart from rounding to float. Dividing by it would give no usable screen
    // position.
    const Vec3 onEye{cam.eye.x + 2 * cam.xaxis.x - 0.5 * cam.yaxis.x, cam.eye.y + 2 * cam.xaxis.y - 0.5 * cam.yaxis.y,
                     cam.eye.z + 2 * cam.xaxis.z - 0.5 * cam.yaxis.z};
    // The other two vertices lie well in front of the eye, so part of the triangle stays visible
    // after the cut.
    const Vec3 tri[3] = {onEye, {-1, 0, 2}, {1.5, 0, 3}};
    std::vector<Vertex> v;
    for (const Vec3& p : tri) v.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), kWhite});
    Canvas c(kW, kH);
    c.Fill(0);
    raster::Draw(CameraCall(v, raster::Primitive::TriangleList, 1, cam), c.color, c.depth);
    ASSERT_TRUE(c.GuardsIntact());
    int hits = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            bool hit;
            if (!Unambiguous([&](double px, double py) { return RayHits(cam, px, py, tri); }, x, y, kSnapMargin, &hit))
                continue;
            hits += hit ? 1 : 0;
            ASSERT_EQ(c.Pixel(x, y) == kWhite, hit) << "pixel " << x << "," << y;
        }
    }
    // Requires a fair-sized visible area, so that the comparison above has tested more than a few
    // stray pixels.
    EXPECT_GT(hits, 50);
}

}  // namespace
