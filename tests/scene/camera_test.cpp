// The orbit camera, driven through the window's messages: right-drags turn
// and lift the eye, the wheel steps the distance.
#include "scene_fixture.h"

#include <window_dpi.h>

#include <cmath>

namespace {

// Worked out in double and narrowed once at the end. The tests compare the eye's x and z with
// EXPECT_EQ, so these helpers have to round exactly as the frame does.
float Sin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
float Cos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }

// The distance is signed: -2 puts the eye at z = -2 when the angle is 0. The built x of 0.5 is not
// on the orbit, which would have x = 0 at that angle.
TEST_F(SceneTest, StartsWithTheBuiltCamera) {
    EXPECT_EQ(frame.m_lastMouseX, 0);
    EXPECT_EQ(frame.m_lastMouseY, 0);
    EXPECT_EQ(frame.m_distance, -2.0f);
    EXPECT_EQ(frame.m_bDragging, FALSE);
    EXPECT_EQ(frame.m_eye, Vec3(0.5f, 1.0f, -2.0f));
    EXPECT_EQ(frame.m_lookAt, Vec3(0.5f, 0.0f, 0.0f));
    EXPECT_EQ(frame.m_up, Vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(frame.m_angle, 0.0f);
}

struct DragStep {
    const char* name;
    int dx, dy;
    float angle;  // after the step, from angle 0
    float height; // eye height after the step, from 1.0
};

// Ten pixels right give 0.05 radians and five down lift the eye by 0.25, to 1.25. Angle and eye
// are reset for each case, while the distance stays at -2 throughout, hence the fixed radius
// below.
TEST_F(SceneTest, DragStepsTurnAndLiftTheEye) {
    const DragStep steps[] = {
        {"OneRight", 1, 0, 0.005f, 1.0f},
        {"OneLeft", -1, 0, -0.005f, 1.0f},
        {"TenRightFiveDown", 10, 5, 10.0f * 0.005f, 1.0f + 5.0f * 0.05f},
        {"ThreeUp", 0, -3, 0.0f, 1.0f - 3.0f * 0.05f},
    };
    for (const DragStep& s : steps) {
        frame.m_angle = 0.0f;
        frame.m_eye = Vec3(0.5f, 1.0f, -2.0f);
        headless::RightDown(hwnd, 100, 100);
        Pump();
        EXPECT_TRUE(frame.m_bDragging);
        EXPECT_TRUE(headless::NativeCaptured(hwnd));
        headless::MouseMove(hwnd, 100 + s.dx, 100 + s.dy);
        Pump();
        EXPECT_FLOAT_EQ(frame.m_angle, s.angle) << s.name;
        EXPECT_FLOAT_EQ(frame.m_eye.y, s.height) << s.name;
        // On the circle about the Y axis, radius |distance|.
        EXPECT_EQ(frame.m_eye.x, Sin(frame.m_angle) * -2.0f) << s.name;
        // Exact, unlike the angle check above, because the expected value starts from the frame's
        // own angle and so carries the same rounding.
        EXPECT_EQ(frame.m_eye.z, Cos(frame.m_angle) * -2.0f) << s.name;
        EXPECT_EQ(frame.m_lastMouseX, 100 + s.dx);
        EXPECT_EQ(frame.m_lastMouseY, 100 + s.dy);
        headless::RightUp(hwnd, 100 + s.dx, 100 + s.dy);
        Pump();
        EXPECT_FALSE(frame.m_bDragging);
        EXPECT_FALSE(headless::NativeCaptured(hwnd));
    }
}

// The orbit is per logical (96-dpi) pixel: the same drag in logical units
// turns and lifts the camera as far on every screen, and at 96 dpi a pixel
// is what it always was.
struct ScaleCase {
    UINT dpi;
    double scale;  // device pixels per logical pixel
};

// Only the total counts: at 144 dpi the drag is 90 by 12 device pixels, which must still come to
// 0.3 radians and a lift of 0.4.
TEST_F(SceneTest, ADragOfTheSameLogicalLengthTurnsAsFarAtEveryScale) {
    const ScaleCase cases[] = {{96, 1.0}, {144, 1.5}, {192, 2.0}, {264, 2.75}, {432, 4.5}};
    for (const ScaleCase& c : cases) {
        win32::NotifyDpi(hwnd, c.dpi);
        EXPECT_EQ(GetDpiForWindow(hwnd), c.dpi);
        frame.m_angle = 0.0f;
        frame.m_eye = Vec3(0.5f, 1.0f, -2.0f);
        headless::RightDown(hwnd, 100, 100);
        Pump();
        // 60 logical pixels right and 8 down, in steps of 3 and 2 device pixels.
        const int dx = static_cast<int>(60 * c.scale);
        // Every scale in the table makes both products whole (2.75 gives 165 and 22), so the casts
        // drop nothing.
        const int dy = static_cast<int>(8 * c.scale);
        for (int i = 1; i <= 40; ++i) {
            // Multiplying before dividing makes the last move land exactly on the end point. The
            // steps in between are uneven: at 96 dpi x runs 101, 103, 104, 106. The tolerance
            // below takes up the rounding of 40 float additions.
            headless::MouseMove(hwnd, 100 + dx * i / 40, 100 + dy * i / 40);
            Pump();
        }
        EXPECT_NEAR(frame.m_angle, 60 * 0.005f, 1e-5f) << c.dpi;
        EXPECT_NEAR(frame.m_eye.y, 1.0f + 8 * 0.05f, 1e-5f) << c.dpi;
        headless::RightUp(hwnd, 100 + dx, 100 + dy);
        Pump();
    }
    win32::NotifyDpi(hwnd, 96);
}

// Moves of (7, 3) at 96 dpi and (14, 6) at 192 dpi must agree to the last bit, so the scaling
// itself may not round here.
TEST_F(SceneTest, AtScaleTwoAMoveOfTwoPixelsIsExactlyOneAtScaleOne) {
    headless::RightDown(hwnd, 100, 100);
    Pump();
    headless::MouseMove(hwnd, 107, 103);
    Pump();
    const float angle = frame.m_angle;
    const float height = frame.m_eye.y;
    headless::RightUp(hwnd, 107, 103);
    frame.m_angle = 0.0f;
    frame.m_eye = Vec3(0.5f, 1.0f, -2.0f);
    win32::NotifyDpi(hwnd, 192);
    headless::RightDown(hwnd, 100, 100);
    Pump();
    headless::MouseMove(hwnd, 114, 106);
    Pump();
    EXPECT_EQ(frame.m_angle, angle);
    EXPECT_EQ(frame.m_eye.y, height);
}

// A drag step places the eye from angle and distance instead of shifting it from where it was, so
// a single pixel makes x jump by about half a unit.
TEST_F(SceneTest, FirstStepMovesTheBuiltEyeOntoTheOrbit) {
    headless::RightDown(hwnd, 50, 50);
    headless::MouseMove(hwnd, 51, 50);
    Pump();
    EXPECT_NEAR(frame.m_eye.x, -0.01f, 1e-4f);  // from 0.5 to sin(0.005) * -2
}

// Each move is pumped by itself, so the angle is a sum of 100 small steps each way and only comes
// near its target. The height gets no vertical movement and stays exact.
TEST_F(SceneTest, HundredPixelsRightAndBackReturnsTheAngle) {
    headless::RightDown(hwnd, 100, 100);
    for (int x = 101; x <= 200; ++x) headless::MouseMove(hwnd, x, 100), Pump();
    EXPECT_NEAR(frame.m_angle, 0.5f, 1e-5f);
    for (int x = 199; x >= 100; --x) headless::MouseMove(hwnd, x, 100), Pump();
    EXPECT_NEAR(frame.m_angle, 0.0f, 1e-5f);
    EXPECT_EQ(frame.m_eye.y, 1.0f);
}

struct WrapCase {
    const char* name;
    float start;
    int dx;
    float expected;
};

// 3.14 + 0.005 = 3.145 passes pi and wraps to about -3.138. 1257 is the smallest whole step above
// a full turn (6.285 against 6.2832), so from pi one correction still leaves about 3.1434. The
// expected values add first and wrap second, since they are compared exactly.
TEST_F(SceneTest, TheAngleWrapsOncePerStepAndStrictly) {
    const WrapCase cases[] = {
        {"AcrossPi", 3.14f, 1, (3.14f + 0.005f) - kWrapTwoPi},
        {"AcrossMinusPi", -3.14f, -1, (-3.14f - 0.005f) + kWrapTwoPi},
        {"ExactlyPiStays", kWrapPi, 0, kWrapPi},
        {"ExactlyMinusPiStays", -kWrapPi, 0, -kWrapPi},
        // Above 3 pi in one step: one correction leaves it above pi.
        {"BeyondThreePi", kWrapPi, 1257, (kWrapPi + 1257.0f * 0.005f) - kWrapTwoPi},
        {"BeyondMinusThreePi", -kWrapPi, -1257, (-kWrapPi - 1257.0f * 0.005f) + kWrapTwoPi},
    };
    for (const WrapCase& c : cases) {
        frame.m_angle = c.start;
        headless::RightDown(hwnd, 2000, 100);
        Pump();
        headless::MouseMove(hwnd, 2000 + c.dx, 100);
        Pump();
        EXPECT_EQ(frame.m_angle, c.expected) << c.name;
        headless::RightUp(hwnd, 2000 + c.dx, 100);
        Pump();
    }
    // The angle left above pi is wrapped by the next step.
    ASSERT_GT(std::fabs(frame.m_angle), kWrapPi);
    // The last case left about -3.1434. A move of zero pixels still runs the wrap, which brings it
    // to about 3.1398.
    headless::RightDown(hwnd, 0, 0);
    headless::MouseMove(hwnd, 0, 0);
    Pump();
    EXPECT_LE(std::fabs(frame.m_angle), kWrapPi);
}

// The last mouse position stays 0 as well: without a drag a move is not even recorded.
TEST_F(SceneTest, MovesWithoutTheRightButtonChangeNothing) {
    headless::MouseMove(hwnd, 300, 10);
    Pump();
    EXPECT_EQ(frame.m_eye, Vec3(0.5f, 1.0f, -2.0f));
    EXPECT_EQ(frame.m_lastMouseX, 0);
    EXPECT_EQ(frame.m_angle, 0.0f);
}

TEST_F(SceneTest, LosingTheCaptureEndsTheDrag) {
    headless::RightDown(hwnd, 100, 100);
    headless::MouseMove(hwnd, 110, 100);
    Pump();
    const float angle = frame.m_angle;
    // The button is released while another window holds the capture.
    headless::LoseCapture(hwnd);
    Pump();
    EXPECT_FALSE(frame.m_bDragging);
    headless::MouseMove(hwnd, 200, 150);
    Pump();
    EXPECT_EQ(frame.m_angle, angle);
    // The next press starts a new drag as usual.
    headless::RightDown(hwnd, 200, 150);
    headless::MouseMove(hwnd, 201, 150);
    Pump();
    // Counted from the new press at x = 200. Measuring from the old drag's 110 would add 91
    // pixels, not one.
    EXPECT_FLOAT_EQ(frame.m_angle, angle + 0.005f);
}

struct WheelCase {
    int delta;
    float distance;
};

// The cases build on one another from -2, so their order matters. A positive delta adds 0.5; zero
// or a negative one subtracts 0.5, however large it is.
TEST_F(SceneTest, WheelStepsTheDistanceByHalfWhateverTheDelta) {
    const WheelCase cases[] = {
        {120, -1.5f}, {-120, -2.0f}, {0, -2.5f}, {1, -2.0f}, {-1, -2.5f}, {32767, -2.0f}, {-32768, -2.5f},
    };
    for (const WheelCase& c : cases) {
        Wheel(c.delta);
        EXPECT_EQ(frame.m_distance, c.distance) << c.delta;
        EXPECT_EQ(frame.m_eye.z, c.distance) << c.delta;
        EXPECT_EQ(frame.m_eye.x, 0.5f);  // at angle 0 the built eye keeps its x
        EXPECT_EQ(frame.m_eye.y, 1.0f);
    }
}

// The distance is not stopped at zero: -2 climbs by 0.5 to 0, then to +0.5. Halves are exact in
// float, so the comparisons can be too.
TEST_F(SceneTest, FourStepsAwayBringTheEyeStraightAboveTheTarget) {
    Wheel(120);
    EXPECT_EQ(frame.m_eye, Vec3(0.5f, 1.0f, -1.5f));
    for (int i = 0; i < 3; ++i) Wheel(120);
    EXPECT_EQ(frame.m_distance, 0.0f);
    EXPECT_EQ(frame.m_eye, Vec3(0.5f, 1.0f, 0.0f));
    Wheel(120);  // and on through to the other side
    EXPECT_EQ(frame.m_distance, 0.5f);
}

// Once the camera has turned, a wheel step recomputes both x and z from the unchanged angle, here
// with radius 2.5.
TEST_F(SceneTest, WheelKeepsAnOrbitingEyeOnItsCircle) {
    Drag(100, 100, 180, 100);
    const float angle = frame.m_angle;
    ASSERT_NE(angle, 0.0f);
    Wheel(-120);
    EXPECT_EQ(frame.m_distance, -2.5f);
    EXPECT_EQ(frame.m_eye.x, Sin(angle) * -2.5f);
    EXPECT_EQ(frame.m_eye.z, Cos(angle) * -2.5f);
    EXPECT_EQ(frame.m_angle, angle);
}

TEST_F(SceneTest, WheelWorksWhileDragging) {
    headless::RightDown(hwnd, 10, 10);
    Wheel(120);
    EXPECT_EQ(frame.m_distance, -1.5f);
    EXPECT_TRUE(frame.m_bDragging);
}

TEST_F(SceneTest, ExtremeCoordinatesAreSurvived) {
    headless::RightDown(hwnd, -32768, -32768);
    headless::MouseMove(hwnd, 32767, 32767);
    headless::MouseMove(hwnd, -32768, 32767);
    Pump();
    EXPECT_TRUE(std::isfinite(frame.m_angle));
    EXPECT_TRUE(std::isfinite(frame.m_eye.y));
    // Called directly, with values beyond the 16-bit range used above. The last move left (-32768,
    // 32767), so both differences fall outside the range of int.
    frame.OnMouseMove(INT32_MAX, INT32_MIN);  // no overflow in the difference
    EXPECT_TRUE(std::isfinite(frame.m_angle));
    Render();
}

}  // namespace
