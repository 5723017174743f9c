// The SDL backend's rules for the desktop's scale and the wheel, without a
// display: Xft.dpi and GDK_SCALE to a DPI, logical sizes to device pixels,
// and SDL's wheel deltas to steps by the page's rule.
#include <desktop_scale.h>
#include <wheel_steps.h>

#include <gtest/gtest.h>

namespace {

struct DpiCase {
    const char* resources;
    const char* gdkScale;
    UINT dpi;
};

TEST(DesktopScale, X11DpiComesFromXftDpiElseGdkScaleRoundedToAQuarter) {
    const DpiCase cases[] = {
        {"Xft.dpi:\t96\n", nullptr, 96},
        {"Xft.dpi:\t192\n", nullptr, 192},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", nullptr, 144},
        {"Xft.dpi: 120", nullptr, 120},      // 1.25
        {"Xft.dpi:\t100\n", nullptr, 96},    // nearest quarter: 1
        {"Xft.dpi:\t110\n", nullptr, 120},   // 1.25
        {"Xft.dpi:\t191.7\n", nullptr, 192},
        {"Xft.dpi:\t72\n", nullptr, 96},     // never below scale 1
        {"Xft.dpi:\t192\n", "1", 192},       // the desktop's setting wins
        {"", "2", 192},                      // none set: the toolkits' override
        {nullptr, "3", 288},
        {"Xft.dpi:\tlots\n", "2", 192},      // not a number: as if unset
        {"Xft.dpi:\t0\n", nullptr, 96},
        {"XXft.dpi:\t192\n", nullptr, 96},   // another resource
        {"", "1.5", 96},                     // GDK_SCALE is a whole number
        {"", "0", 96},
        {"", "", 96},
        {"Xft.dpi:\t100000\n", nullptr, 1536},  // at most scale 16
    };
    for (const DpiCase& c : cases) {
        EXPECT_EQ(sdl::X11Dpi(c.resources, c.gdkScale), c.dpi)
            << (c.resources != nullptr ? c.resources : "(null)") << " GDK_SCALE=" << (c.gdkScale ? c.gdkScale : "-");
    }
}

TEST(DesktopScale, LogicalSizesBecomeDevicePixels) {
    EXPECT_EQ(sdl::DevicePixels(320, 96), 320);
    EXPECT_EQ(sdl::DevicePixels(320, 192), 640);
    EXPECT_EQ(sdl::DevicePixels(240, 144), 360);
    EXPECT_EQ(sdl::DevicePixels(241, 144), 362);  // 361.5, to the nearest
    EXPECT_EQ(sdl::DevicePixels(320, 0), 320);
}

// Steps for a run of SDL wheel events of `notches` each, `gapMs` apart.
int Steps(double notches, int count, std::uint32_t gapMs = 16) {
    sdl::WheelSteps wheel;
    int steps = 0;
    for (int i = 0; i < count; ++i) steps += wheel.Take(notches, 1000 + static_cast<std::uint32_t>(i) * gapMs);
    return steps;
}

struct WheelCase {
    const char* what;
    double notches;  // SDL's preciseY per event
    int count;
    std::uint32_t gapMs;
    int steps;
};

TEST(WheelSteps, AMouseNotchIsOneStepAndASwipeAddsUpAsThePageDoes) {
    const WheelCase cases[] = {
        {"one notch away", 1, 1, 16, 1},
        {"one notch toward", -1, 1, 16, -1},
        {"three notches in one event", 3, 1, 16, 3},
        {"ten quick notches", 1, 10, 16, 10},
        // 30 finger scrolls of 4 pixels: 120 pixels, 3 steps in the page.
        {"a touchpad swipe", 0.4, 30, 16, 3},
        {"the same, toward", -0.4, 30, 16, -3},
        {"2.5-pixel scrolls", 0.25, 64, 16, 4},
        // A scroll of 40 pixels or more is a step by itself, as in the page.
        {"a long fling event", 4.5, 2, 16, 2},
        // Small scrolls far apart never make a step: each starts afresh.
        {"slow drips", 0.3, 20, 500, 0},
        {"nothing", 0, 5, 16, 0},
    };
    for (const WheelCase& c : cases) EXPECT_EQ(Steps(c.notches, c.count, c.gapMs), c.steps) << c.what;
}

TEST(WheelSteps, TurningBackStartsAfresh) {
    sdl::WheelSteps wheel;
    int steps = 0;
    for (int i = 0; i < 9; ++i) steps += wheel.Take(0.4, 1000 + 16 * i);  // 36 pixels: no step yet
    steps += wheel.Take(-0.4, 1200);                                      // back: 4 the other way
    for (int i = 0; i < 9; ++i) steps += wheel.Take(0.4, 1216 + 16 * i);  // 36 again
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(wheel.Take(0.4, 1400), 1);  // the 40th pixel of this run
}

}  // namespace
