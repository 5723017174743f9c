// SDL's wheel events as WM_MOUSEWHEEL steps, by the rule the page uses for
// its wheel events (backend_web_input.js), so a swipe on a touchpad is as
// many steps on the desktop as in the browser. Pure: tested without a
// display (tests/win32/wheel_steps_test.cpp).
//
// SDL 2.26 gives a wheel event's size in notches (preciseY): a mouse's notch
// is 1, and a touchpad's or a precise wheel's scroll is the compositor's
// distance over 10, Wayland's axis unit (a 4-pixel finger scroll is 0.4).
// A whole number of notches is that many steps, at once, as a mouse's notch
// always was. Anything else is a distance in logical pixels, as the page's
// deltaY is in CSS pixels: one of kNotchPixels or more is one step, smaller
// ones add up until they make one, starting afresh after a pause or when
// the direction turns. (SDL reports a scroll of exactly 10 pixels just as it
// reports a notch, so that one counts as a notch.)
#pragma once

#include <cstdint>

namespace sdl {

class WheelSteps {
public:
    static constexpr double kPixelsPerUnit = 10;  // logical pixels per SDL notch of a precise scroll
    static constexpr double kNotchPixels = 40;    // the page's pixels per step
    static constexpr std::uint32_t kPauseMs = 400;

    // `notches`: SDL's preciseY with the direction applied, positive away
    // from the user; `timeMs`: the event's time. The steps to send now,
    // positive away from the user.
    int Take(double notches, std::uint32_t timeMs);

private:
    double rest_ = 0;  // pixels not yet a step
    std::uint32_t lastMs_ = 0;
    bool seen_ = false;
};

}  // namespace sdl
