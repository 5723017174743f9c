// What the scene draws, and that clicking agrees with it: a click on a
// pixel drawn white hits, a click on a blue pixel misses, from every camera.
#include "scene_fixture.h"
#include <case_names.h>

#include <functional>
#include <string>

namespace {

using testsupport::PrintTo;  // cases print as their names

// Compares the picture with what a ray through the same pixel finds. Each test moves the camera by
// dragging, turning the wheel or resizing, renders a frame and keeps its pixels, row by row from
// the top. Where picking is tested, the same coordinates then go to OnLButtonDown, which leaves
// its answer in m_lastClick. The frame has to be rendered before the clicks and the camera left
// alone between them, as a hit recolours the square but cannot alter pixels already copied.
TEST_F(SceneTest, DefaultViewDrawsTheSquareWhereTheCameraPutsIt) {
    const headless::Pixels image = Render();
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    const RayOracle oracle(frame, 320, 240);
    int white = 0;
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint32_t pixel = image.argb[y * 320 + x];
            // Exactly two colours are allowed, so a blended edge pixel would stop the test here.
            ASSERT_TRUE(pixel == kWhite || pixel == kBlue) << x << "," << y;
            white += pixel == kWhite;
            bool hair = false;
            const bool inside = oracle.Inside(x, y, &hair);
            // A pixel the oracle flags as hair is not counted as wrong, whichever colour it has.
            if (!hair && inside != (pixel == kWhite)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Seen from in front and above: a sizeable trapezoid around the centre
    // column, nearer edge wider.
    EXPECT_GT(white, 4000);
    EXPECT_EQ(image.argb[0], kBlue);
    EXPECT_EQ(image.argb[239 * 320 + 160], kBlue);
}

// One row of the table: arrange moves the camera or resizes the window, and width and height are
// the picture size expected afterwards.
struct CameraState {
    const char* name;
    std::function<void(SceneTest&)> arrange;
    int width, height;
};

class PickAgreesWithRender : public SceneTest, public ::testing::WithParamInterface<CameraState> {
public:
    void Apply() { GetParam().arrange(*this); }
};

TEST_P(PickAgreesWithRender, AtEveryPixel) {
    Apply();
    const headless::Pixels image = Render();
    ASSERT_EQ(image.width, GetParam().width);
    ASSERT_EQ(image.height, GetParam().height);
    const RayOracle oracle(frame, image.width, image.height);
    int white = 0;
    int disagree = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            bool hair = false;
            // Only the hair flag is used here. The verdict under test is the frame's own, so the
            // oracle's answer is dropped.
            oracle.Inside(x, y, &hair);
            if (hair) continue;
            const bool drawn = image.argb[y * image.width + x] != kBlue;
            white += drawn;
            frame.OnLButtonDown(x, y);
            // Counts errors both ways: a hit on background and a miss on the square.
            if (frame.m_lastClick.hit != drawn) ++disagree;
        }
    }
    EXPECT_EQ(disagree, 0);
    // Without this, a camera that sees no square would pass, with every pixel blue and every click
    // a miss.
    EXPECT_GT(white, 100) << "the square should be in view";
}

// A wheel step of 120 moves the distance by 0.5, so ZoomedOut goes from -2 to -5. A pixel of
// vertical drag moves the eye by 0.05, so the 50 pixels up in BelowThePlane take it from 1 to
// -1.5.
const CameraState kCameraStates[] = {
    {"Default", [](SceneTest&) {}, 320, 240},
    {"OrbitedRight", [](SceneTest& t) { t.Drag(100, 100, 180, 100); }, 320, 240},
    {"OrbitedLeft", [](SceneTest& t) { t.Drag(200, 100, 60, 100); }, 320, 240},
    {"OrbitedFarRight", [](SceneTest& t) { t.Drag(0, 100, 500, 100); }, 320, 240},
    {"BelowThePlane", [](SceneTest& t) { t.Drag(100, 100, 110, 50); }, 320, 240},
    {"Higher", [](SceneTest& t) { t.Drag(100, 100, 100, 140); }, 320, 240},
    {"ZoomedThroughZero",
     [](SceneTest& t) {
         for (int i = 0; i < 5; ++i) t.Wheel(120);  // distance -2 -> +0.5
         t.Drag(100, 100, 101, 100);
     },
     320, 240},
    {"ZoomedOut", [](SceneTest& t) { for (int i = 0; i < 6; ++i) t.Wheel(-120); }, 320, 240},
    {"Wide", [](SceneTest& t) { headless::Resize(t.hwnd, 640, 360); }, 640, 360},
    {"Tall", [](SceneTest& t) { headless::Resize(t.hwnd, 200, 400); }, 200, 400},
    {"OrbitedThenResized",
     [](SceneTest& t) {
         t.Drag(100, 100, 160, 90);
         headless::Resize(t.hwnd, 333, 177);
     },
     333, 177},
};

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(CameraStates, PickAgreesWithRender, ::testing::ValuesIn(kCameraStates),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SceneTest, EyeStraightAboveTheTargetDrawsAndPicksNothing) {
    // Four steps away from the user put the eye at distance 0, straight
    // above the target along the up direction: the view is degenerate.
    for (int i = 0; i < 4; ++i) Wheel(120);
    // Steps of 0.5 are exact in binary, so the distance reaches 0 without rounding error.
    ASSERT_EQ(frame.m_distance, 0.0f);
    ASSERT_EQ(frame.m_eye, Vec3(0.5f, 1.0f, 0.0f));
    const headless::Pixels image = Render();
    int disagree = 0;
    // Every fourth pixel each way is enough here: 80 by 60, or 4800 clicks.
    for (int y = 0; y < 240; y += 4) {
        for (int x = 0; x < 320; x += 4) {
            frame.OnLButtonDown(x, y);
            disagree += frame.m_lastClick.hit != (image.argb[y * 320 + x] != kBlue);
        }
    }
    EXPECT_EQ(disagree, 0);
    // One more step and the view is whole again.
    Wheel(120);
    Render();
    const headless::Pixels after = Render();
    int whiteAfter = 0;
    // Counts whatever is not background, so a square recoloured by a click would still count.
    for (std::uint32_t p : after.argb) whiteAfter += p != kBlue;
    EXPECT_GT(whiteAfter, 100);
}

TEST_F(SceneTest, BothFacesAreDrawn) {
    // At 0.05 a pixel, 80 pixels lower the eye by 4, from 1 to -3. It then sees the underside,
    // which shows only because culling is off.
    Drag(100, 100, 100, 20);  // 80 pixels up: the eye drops to y = -3
    ASSERT_LT(frame.m_eye.y, 0.0f);
    const headless::Pixels image = Render();
    int white = 0;
    for (std::uint32_t p : image.argb) white += p == kWhite;
    EXPECT_GT(white, 100);
}

TEST_F(SceneTest, ResizeKeepsTheCameraAndTurnsTheSquareWhiteAgain) {
    Drag(100, 100, 140, 110);
    Click(160, 100);
    ASSERT_TRUE(frame.m_lastClick.hit);
    // The click must have changed the colour first, or finding white after the resize would prove
    // nothing.
    ASSERT_NE(Colors()[0], kWhite);
    const Vec3 eye = frame.m_eye;
    const float angle = frame.m_angle;

    headless::Resize(hwnd, 400, 300);
    Pump();
    EXPECT_EQ(frame.m_eye, eye);
    EXPECT_EQ(frame.m_angle, angle);
    for (D3DCOLOR c : Colors()) EXPECT_EQ(c, kWhite);
    // The resize made a new buffer, and the old one must be gone.
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, 1);
}

TEST_F(SceneTest, MinimiseAndRestoreCyclesKeepWorking) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        headless::Resize(hwnd, 0, 0, SIZE_MINIMIZED);
        Pump();
        // 0 / 0: the projection is NaN; frames go on, nothing is drawn and
        // clicks find nothing.
        ASSERT_TRUE(std::isnan(static_cast<float>(frame.m_width) / static_cast<float>(frame.m_height)));
        const headless::Pixels hidden = Render();
        for (std::uint32_t p : hidden.argb) ASSERT_EQ(p, kBlue);
        // The same point is hit once the window is restored, so the miss comes from the empty size
        // and not from the place clicked.
        frame.OnLButtonDown(160, 100);
        EXPECT_FALSE(frame.m_lastClick.hit);

        headless::Resize(hwnd, 320, 240, SIZE_RESTORED);
        const headless::Pixels shown = Render();
        int white = 0;
        for (std::uint32_t p : shown.argb) white += p == kWhite;
        // The click at the end of each cycle recolours the square, so from the second cycle on
        // this also shows that restoring made it white again.
        EXPECT_GT(white, 4000) << cycle;
        Click(160, 100);
        EXPECT_TRUE(frame.m_lastClick.hit) << cycle;
    }
    // Three cycles would leave extra devices or buffers here if any resize failed to release the
    // old ones.
    EXPECT_EQ(d3d9fault::Live().devices, 1);
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, 1);
}

TEST_F(SceneTest, ZeroHeightGivesAnInfiniteAspectAndNoCrash) {
    // 300 / 0 is infinity in floating point, not NaN. The projection divides its x scale by the
    // aspect, so that scale becomes 0 and the square has no width.
    headless::Resize(hwnd, 300, 0);
    const headless::Pixels image = Render();
    EXPECT_FALSE(image.argb.empty());
    frame.OnLButtonDown(10, 0);
    EXPECT_FALSE(frame.m_lastClick.hit);
}

}  // namespace
