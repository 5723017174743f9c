// Click picking through the window's messages: a hit recolours the square
// with the fixed random sequence, a miss changes nothing, and the faults of
// a missing buffer, device or inverse give no hit and no crash.
#include "scene_fixture.h"
#include <case_names.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;  // cases print as their names

constexpr int kOnSquareX = 160;
constexpr int kOnSquareY = 100;

bool AllEqual(const std::array<D3DCOLOR, 4>& c) { return c[0] == c[1] && c[1] == c[2] && c[2] == c[3]; }

// The colour a click makes from the generator's next three numbers.
D3DCOLOR NextColor() {
    const int r1 = scene::Rand() % 256;
    const int r2 = scene::Rand() % 256;
    const int r3 = scene::Rand() % 256;
    return 0xFF000000u | static_cast<D3DCOLOR>(r3) << 16 | static_cast<D3DCOLOR>(r2) << 8 |
           static_cast<D3DCOLOR>(r1);
}

TEST_F(SceneTest, AHitRecoloursAllFourVerticesAndTheNextFrameShowsIt) {
    Render();
    Click(kOnSquareX, kOnSquareY);
    ASSERT_TRUE(frame.m_lastClick.hit);
    const auto colors = Colors();
    EXPECT_TRUE(AllEqual(colors));
    EXPECT_EQ(colors[0] >> 24, 0xFFu);
    EXPECT_NE(colors[0], kWhite);
    // Red from the third draw, green the second, blue the first.
    scene::SeedRand(1);
    EXPECT_EQ(colors[0], NextColor());

    const headless::Pixels image = Render();
    EXPECT_EQ(image.argb[kOnSquareY * 320 + kOnSquareX], colors[0]);
    // The hit point lies on the square's plane, inside it.
    EXPECT_NEAR(frame.m_lastClick.point.y, 0.0f, 1e-5f);
    EXPECT_GT(frame.m_lastClick.distance, 0.0f);
}

TEST_F(SceneTest, AMissChangesNothing) {
    Render();
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{315, 235}, std::pair{-100, 50}, std::pair{32767, -32768}}) {
        Click(x, y);
        EXPECT_FALSE(frame.m_lastClick.hit) << x << "," << y;
    }
    for (D3DCOLOR c : Colors()) EXPECT_EQ(c, kWhite);
    // The generator was not touched.
    const int next = scene::Rand();
    scene::SeedRand(1);
    EXPECT_EQ(next, scene::Rand());
}

TEST_F(SceneTest, ColoursRepeatInTheSameOrderOnTheNextRun) {
    std::vector<D3DCOLOR> first;
    Render();
    for (int i = 0; i < 3; ++i) {
        Click(kOnSquareX, kOnSquareY);
        first.push_back(Colors()[0]);
    }
    EXPECT_EQ(std::set<D3DCOLOR>(first.begin(), first.end()).size(), 3u);

    // A new run: the sequence starts again from the same seed.
    scene::SeedRand(1);
    frame.ReleaseResources();
    frame.InitResources();
    Render();
    for (int i = 0; i < 3; ++i) {
        Click(kOnSquareX, kOnSquareY);
        EXPECT_EQ(Colors()[0], first[i]) << i;
    }
}

TEST_F(SceneTest, ADoubleClickIsTwoPressesAndTwoColours) {
    Render();
    headless::LeftDown(hwnd, kOnSquareX, kOnSquareY);
    headless::LeftUp(hwnd, kOnSquareX, kOnSquareY);
    headless::LeftDown(hwnd, kOnSquareX, kOnSquareY);
    headless::LeftUp(hwnd, kOnSquareX, kOnSquareY);
    Pump();
    EXPECT_EQ(frame.m_lastClick.clicks, 2);
    scene::SeedRand(1);
    NextColor();
    EXPECT_EQ(Colors()[0], NextColor());
}

TEST_F(SceneTest, AClickMeetingBothTrianglesChangesTheColourOnce) {
    // Make triangle 1 the same as triangle 0, so every hit meets both, as a
    // click on the shared diagonal does.
    void* data = nullptr;
    ASSERT_EQ(frame.m_pRectangle->m_pVertexBuffer->Lock(0, 64, &data, 0), D3D_OK);
    auto* v = static_cast<RectangleVertex*>(data);
    v[3] = v[0];
    frame.m_pRectangle->m_pVertexBuffer->Unlock();
    Render();

    Click(110, 115);
    ASSERT_TRUE(frame.m_lastClick.hit);
    EXPECT_EQ(frame.m_lastClick.triangle, 0);
    // Exactly three numbers were drawn.
    const int next = scene::Rand();
    scene::SeedRand(1);
    NextColor();
    EXPECT_EQ(next, scene::Rand());
}

TEST_F(SceneTest, EachTriangleIsFoundWhereItIsDrawn) {
    // Triangle 0 holds corner (0, 0, 0), nearest the camera on the left;
    // triangle 1 holds (1, 0, 1), far right.
    Render();
    Click(110, 115);
    ASSERT_TRUE(frame.m_lastClick.hit);
    EXPECT_EQ(frame.m_lastClick.triangle, 0);
    EXPECT_LT(frame.m_lastClick.point.x + frame.m_lastClick.point.z, 1.0f);
    Click(195, 88);
    ASSERT_TRUE(frame.m_lastClick.hit);
    EXPECT_EQ(frame.m_lastClick.triangle, 1);
    EXPECT_GT(frame.m_lastClick.point.x + frame.m_lastClick.point.z, 1.0f);
}

// At the default view the square's near edge lies exactly on row 120: the
// row's pixel centres sit on a bottom edge, which the top-left fill rule
// leaves undrawn, while the ray test counts a ray through an edge as a hit
// (docs/picking.md works the numbers). So (160, 120) shows the background
// yet recolours the square; one row lower, neither.
struct NearEdgeRow {
    int y;
    bool drawn;
    bool picks;
};

TEST_F(SceneTest, TheRowOnTheNearEdgeIsDrawnBackgroundYetPicks) {
    const NearEdgeRow rows[] = {{119, true, true}, {120, false, true}, {121, false, false}};
    const headless::Pixels image = Render();
    for (const NearEdgeRow& row : rows) {
        EXPECT_EQ(image.argb[row.y * 320 + 160], row.drawn ? kWhite : kBlue) << "row " << row.y;
        Click(160, row.y);
        EXPECT_EQ(frame.m_lastClick.hit, row.picks ? TRUE : FALSE) << "row " << row.y;
    }
    // The ray through (160, 120) meets the edge itself, z = 0 exactly.
    Click(160, 120);
    ASSERT_TRUE(frame.m_lastClick.hit);
    EXPECT_EQ(frame.m_lastClick.triangle, 0);
    EXPECT_EQ(frame.m_lastClick.point.z, 0.0f);
    EXPECT_EQ(frame.m_lastClick.point.x, 0.5f);
}

TEST_F(SceneTest, AClickDuringADragPicksAsUsual) {
    Render();
    headless::RightDown(hwnd, 100, 100);
    headless::MouseMove(hwnd, 101, 100);
    headless::LeftDown(hwnd, kOnSquareX, kOnSquareY);
    Pump();
    EXPECT_TRUE(frame.m_bDragging);
    EXPECT_TRUE(frame.m_lastClick.hit);
}

TEST_F(SceneTest, AClickSeesTheViewOfTheLastFrame) {
    Render();
    // Turn the camera far away from the square and click, all in one pass
    // of the loop: the click is handled before the frame that shows the turn.
    driver->QueueButton(1, true, 0, 100);
    driver->QueueMove(600, 100);
    driver->QueueButton(1, false, 600, 100);
    driver->QueueButton(0, true, kOnSquareX, kOnSquareY);
    Pump();
    EXPECT_NE(frame.m_angle, 0.0f);
    EXPECT_TRUE(frame.m_lastClick.hit);
}

// A failed present resets the device, and with it the transforms, while the
// screen keeps the last frame: until the next frame has drawn, a click is no
// hit, wherever it lands, and leaves the generator alone.
TEST_F(SceneTest, AClickRightAfterAFailedPresentIsNoHit) {
    Render();
    d3d9fault::FailCalls(d3d9fault::Op::Present, 1);
    EXPECT_FALSE(driver->Frame());
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{300, 230}, std::pair{kOnSquareX, kOnSquareY}}) {
        driver->QueueButton(0, true, x, y);
        driver->QueueButton(0, false, x, y);
    }
    Pump();  // the three clicks, then a frame
    EXPECT_EQ(frame.m_lastClick.clicks, 3);
    for (D3DCOLOR c : Colors()) EXPECT_EQ(c, kWhite);
    const int next = scene::Rand();
    scene::SeedRand(1);
    EXPECT_EQ(next, scene::Rand());

    // That frame drew: the next click picks as usual.
    scene::SeedRand(1);
    Click(kOnSquareX, kOnSquareY);
    EXPECT_TRUE(frame.m_lastClick.hit);
    scene::SeedRand(1);
    EXPECT_EQ(Colors()[0], NextColor());
}

// A new device, at start-up or after a resize, holds identity transforms
// until its first frame: a click handled before that frame is no hit, as
// after a failed present; the frame after it picks again.
TEST_F(SceneTest, AClickBeforeANewDevicesFirstFrameIsNoHit) {
    driver->QueueButton(0, true, kOnSquareX, kOnSquareY);
    driver->QueueButton(0, false, kOnSquareX, kOnSquareY);
    Pump();  // the click before any frame, then the first frame
    EXPECT_EQ(frame.m_lastClick.clicks, 1);
    EXPECT_FALSE(frame.m_lastClick.hit);

    win32::NotifyResize(hwnd, SIZE_RESTORED, 400, 300);
    driver->QueueButton(0, true, kOnSquareX, kOnSquareY);
    driver->QueueButton(0, false, kOnSquareX, kOnSquareY);
    scene::SeedRand(1);
    Pump();  // the resize makes a new device; the click comes before its frame
    ASSERT_EQ(frame.m_width, 400);
    EXPECT_EQ(frame.m_lastClick.clicks, 2);
    EXPECT_FALSE(frame.m_lastClick.hit);
    const int next = scene::Rand();
    scene::SeedRand(1);
    EXPECT_EQ(next, scene::Rand()) << "a refused click drew from the generator";

    Click(kOnSquareX, kOnSquareY);
    EXPECT_TRUE(frame.m_lastClick.hit);
}

// The distance a hit reports is the eye's distance to the hit point along
// the normalised ray, worked out here in double precision from the camera
// fields; clicks far off the centre, where an unnormalised ray is longest.
TEST_F(SceneTest, AHitsDistanceIsTheEyesDistanceToTheHitPoint) {
    Render();
    int hits = 0;
    for (const auto& [x, y] : {std::pair{110, 115}, std::pair{195, 88}, std::pair{130, 108}, std::pair{190, 92},
                               std::pair{kOnSquareX, kOnSquareY}}) {
        Click(x, y);
        if (!frame.m_lastClick.hit) continue;
        ++hits;
        const Vec3& p = frame.m_lastClick.point;
        const double dx = p.x - static_cast<double>(frame.m_eye.x);
        const double dy = p.y - static_cast<double>(frame.m_eye.y);
        const double dz = p.z - static_cast<double>(frame.m_eye.z);
        const double expected = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_NEAR(frame.m_lastClick.distance, expected, 1e-4 * expected) << x << "," << y;
    }
    EXPECT_GE(hits, 4);
}

struct PickFault {
    const char* name;
    std::function<void(SceneTest&)> arrange;
};

class PickFaults : public SceneTest, public ::testing::WithParamInterface<PickFault> {};

TEST_P(PickFaults, GiveNoHitAndNoCrash) {
    Render();
    GetParam().arrange(*this);
    Click(kOnSquareX, kOnSquareY);
    EXPECT_FALSE(frame.m_lastClick.hit);
    if (frame.m_pRectangle != nullptr && frame.m_pRectangle->m_pVertexBuffer != nullptr) {
        d3d9fault::Clear();
        for (D3DCOLOR c : Colors()) EXPECT_EQ(c, kWhite);
    }
}

D3DMATRIX Zero() { return D3DMATRIX{}; }

const PickFault kPickFaults[] = {
    {"LockFails", [](SceneTest&) { d3d9fault::FailCalls(d3d9fault::Op::Lock, 2); }},
    {"NoRectangle", [](SceneTest& t) { t.frame.ReleaseResources(); }},
    {"NoBuffer",
     [](SceneTest& t) {
         t.frame.m_pRectangle->m_pVertexBuffer->Release();
         t.frame.m_pRectangle->m_pVertexBuffer = nullptr;
     }},
    {"NoDevice", [](SceneTest& t) { t.frame.ReleaseDevice(); }},
    {"SingularView",
     [](SceneTest& t) {
         const D3DMATRIX zero = Zero();
         t.frame.m_pDevice->SetTransform(D3DTS_VIEW, &zero);
     }},
    {"SingularWorld",
     [](SceneTest& t) {
         const D3DMATRIX zero = Zero();
         t.frame.m_pDevice->SetTransform(D3DTS_WORLD, &zero);
     }},
    {"NaNProjection",
     [](SceneTest& t) {
         D3DMATRIX m{};
         m._11 = m._22 = m._33 = m._44 = std::nanf("");
         t.frame.m_pDevice->SetTransform(D3DTS_PROJECTION, &m);
     }},
};

INSTANTIATE_TEST_SUITE_P(All, PickFaults, ::testing::ValuesIn(kPickFaults),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SceneTest, ALockThatFailsForTriangleZeroStillFindsTriangleOne) {
    Render();
    d3d9fault::FailCalls(d3d9fault::Op::Lock, 1);
    Click(195, 88);  // inside triangle 1
    EXPECT_TRUE(frame.m_lastClick.hit);
    EXPECT_EQ(frame.m_lastClick.triangle, 1);
}

}  // namespace
