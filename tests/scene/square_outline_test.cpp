// Where the last frame drew the square, as the page's Enter key reads it:
// the outline's corners agree with picking (just inside each corner a click
// hits, just outside it misses) from every camera, and there is no outline
// when nothing could be picked.
#include "scene_fixture.h"

#include <square_outline.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Pose {
    std::string name;
    std::function<void(SceneTest&)> arrange;
};

// Test names and failures show the pose's name, not its bytes.
void PrintTo(const Pose& pose, std::ostream* os) { *os << pose.name; }

class SquareOutlineTest : public SceneTest, public ::testing::WithParamInterface<Pose> {};

// Whether a click at (x, y) would pick, asked without recolouring.
bool Picks(CMainFrame& frame, float x, float y) {
    void* data = nullptr;
    if (FAILED(frame.m_pRectangle->m_pVertexBuffer->Lock(0, kRectangleBufferBytes, &data, D3DLOCK_READONLY))) return false;
    const auto* v = static_cast<const RectangleVertex*>(data);
    Vec3 p[4];
    for (int i = 0; i < 4; ++i) p[i] = Vec3(v[i].x, v[i].y, v[i].z);
    frame.m_pRectangle->m_pVertexBuffer->Unlock();
    const int px = static_cast<int>(std::lround(x));
    const int py = static_cast<int>(std::lround(y));
    Vec3 hit;
    return frame.Pick(px, py, p[0], p[1], p[2], &hit) || frame.Pick(px, py, p[1], p[2], p[3], &hit);
}

TEST_P(SquareOutlineTest, CornersAgreeWithPicking) {
    Render();
    GetParam().arrange(*this);
    Render();
    float xy[2 * kSquareOutlineMaxPoints];
    const int count = SquareOutline(frame, xy);
    ASSERT_EQ(count, 4);
    float cx = 0.0f, cy = 0.0f;
    for (int i = 0; i < count; ++i) {
        cx += xy[2 * i] / count;
        cy += xy[2 * i + 1] / count;
    }
    EXPECT_TRUE(Picks(frame, cx, cy)) << "the outline's middle (" << cx << ", " << cy << ")";
    // The corners go round the square: every turn from one edge to the next
    // is the same way (a convex polygon, as the page's clipping needs).
    int turns = 0;
    for (int i = 0; i < count; ++i) {
        const float* a = xy + 2 * i;
        const float* b = xy + 2 * ((i + 1) % count);
        const float* c = xy + 2 * ((i + 2) % count);
        const float cross = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
        turns += cross > 0 ? 1 : -1;
    }
    EXPECT_EQ(std::abs(turns), count) << "the corners do not go round the square";
    int checked = 0;
    for (int i = 0; i < count; ++i) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        if (x < 3 || y < 3 || x > 316 || y > 236) continue;  // only corners in view can be clicked
        const float dx = cx - x, dy = cy - y, length = std::hypot(dx, dy);
        const float ux = 2.5f * dx / length, uy = 2.5f * dy / length;
        EXPECT_TRUE(Picks(frame, x + ux, y + uy)) << "just inside corner " << i << " (" << x << ", " << y << ")";
        EXPECT_FALSE(Picks(frame, x - ux, y - uy)) << "just outside corner " << i << " (" << x << ", " << y << ")";
        ++checked;
    }
    EXPECT_GE(checked, 2) << "too few corners in view to check";
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, SquareOutlineTest,
    ::testing::Values(Pose{"Default", [](SceneTest&) {}},
                      Pose{"TurnedRight", [](SceneTest& test) { test.Drag(160, 120, 260, 120); }},
                      Pose{"TurnedLeftAndRaised", [](SceneTest& test) { test.Drag(160, 120, 60, 150); }},
                      Pose{"OneNotchNearer", [](SceneTest& test) { test.Wheel(120); }},
                      Pose{"TwoNotchesFarther", [](SceneTest& test) {
                               test.Wheel(-120);
                               test.Wheel(-120);
                           }}),
    [](const ::testing::TestParamInfo<Pose>& param) { return param.param.name; });

TEST_F(SceneTest, AnOutlineOnlyOnceAFrameHasBeenDrawn) {
    float xy[2 * kSquareOutlineMaxPoints];
    EXPECT_EQ(SquareOutline(frame, xy), 0) << "before the first frame the transforms are not the picture's";
    Render();
    EXPECT_EQ(SquareOutline(frame, xy), 4);
    frame.ReleaseResources();
    EXPECT_EQ(SquareOutline(frame, xy), 0) << "without the rectangle";
}

// The eye lowered into the square's span of z: the far edge lies behind it,
// and the outline is cut where the eye's plane meets the square.
TEST_F(SceneTest, AnOutlinePartlyBehindTheEyeIsCutAtTheEyesPlane) {
    Render();
    for (int i = 0; i < 5; ++i) Wheel(120);  // distance -2 to 0.5: the eye over z = 0.5
    Drag(160, 120, 160, 101);                 // 19 pixels up: the eye from 1 down to 0.05
    Render();
    float xy[2 * kSquareOutlineMaxPoints];
    const int count = SquareOutline(frame, xy);
    ASSERT_GE(count, 3);
    ASSERT_LE(count, kSquareOutlineMaxPoints);
    EXPECT_NE(count, 4) << "nothing was cut";
    for (int i = 0; i < 2 * count; ++i) EXPECT_TRUE(std::isfinite(xy[i])) << i;
}

}  // namespace
