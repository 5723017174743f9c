/*
 * Turns wheel reports into whole signed steps: whole notches and large distances answer at once
 * and empty the remainder, while small distances gather in rest_ until they reach a step.
 */
#include "wheel_steps.h"

#include <cmath>

namespace sdl {
namespace {

// Beyond this a step count would not fit WM_MOUSEWHEEL's 16-bit delta.
constexpr double kMaxSteps = 32767 / 120;

}  // namespace

int WheelSteps::Take(double notches, std::uint32_t timeMs) {
    if (notches == 0 || !std::isfinite(notches)) return 0;
    const int sign = notches < 0 ? -1 : 1;
    const double whole = std::round(notches);
    if (std::fabs(notches) >= 1 && std::fabs(notches - whole) < 1e-6) {
        rest_ = 0;
        return static_cast<int>(std::fmin(std::fabs(whole), kMaxSteps)) * sign;
    }
    const double pixels = notches * kPixelsPerUnit;
    if (std::fabs(pixels) >= kNotchPixels) {
        rest_ = 0;
        return sign;
    }
    const bool paused = !seen_ || timeMs - lastMs_ > kPauseMs;
    if (paused || (rest_ < 0) != (pixels < 0)) rest_ = 0;
    seen_ = true;
    lastMs_ = timeMs;
    rest_ += pixels;
    if (std::fabs(rest_) < kNotchPixels) return 0;
    // Keeps the excess: 30 pixels held plus 15 more send one step and leave 5.
    rest_ -= sign * kNotchPixels;
    return sign;
}

}  // namespace sdl
