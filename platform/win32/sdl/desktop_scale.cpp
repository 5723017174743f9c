/*
 * Works out a window's DPI by trying the resource string first, then the scale text, then the
 * default of 96, and converts logical sizes with the result; no state is kept between calls.
 */
#include "desktop_scale.h"

#include <window_dpi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sdl {
namespace {

constexpr double kQuarterScaleDpi = USER_DEFAULT_SCREEN_DPI / 4.0;

UINT RoundedDpi(double dpi) {
    const double quarters = std::round(dpi / kQuarterScaleDpi);
    // Clamping before the cast keeps a huge value within UINT's range; 110 is 4.58 quarters, so it
    // becomes 5 * 24 = 120, while 72 is raised to 96.
    const double rounded = std::clamp(quarters * kQuarterScaleDpi, double{USER_DEFAULT_SCREEN_DPI},
                                      double{win32::kMaxDpi});
    return static_cast<UINT>(rounded);
}

}  // namespace

double XftDpi(const char* resources) {
    if (resources == nullptr) return 0;
    static constexpr char kName[] = "Xft.dpi:";
    for (const char* line = resources; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) end = line + std::strlen(line);
        if (std::strncmp(line, kName, sizeof kName - 1) == 0) {
            const char* value = line + sizeof kName - 1;
            char* stop = nullptr;
            const double dpi = std::strtod(value, &stop);
            while (stop != nullptr && (*stop == ' ' || *stop == '\t')) ++stop;
            // Only blanks may follow the number, so "192 " counts but "192abc" gives 0; the first
            // matching line decides.
            const bool whole = stop != value && (stop == end || *stop == '\n' || *stop == '\0');
            return whole && std::isfinite(dpi) && dpi > 0 ? dpi : 0;
        }
        line = *end == '\n' ? end + 1 : end;
    }
    return 0;
}

UINT X11Dpi(const char* resources, const char* gdkScale) {
    const double xft = XftDpi(resources);
    if (xft > 0) return RoundedDpi(xft);
    if (gdkScale != nullptr && gdkScale[0] != '\0') {
        char* stop = nullptr;
        const long scale = std::strtol(gdkScale, &stop, 10);
        // The whole text must be a number: "2" gives 192, while "1.5" stops at ".5" and falls
        // through to 96.
        if (*stop == '\0' && scale >= 1 && scale <= 16) return static_cast<UINT>(scale) * USER_DEFAULT_SCREEN_DPI;
    }
    return USER_DEFAULT_SCREEN_DPI;
}

int DevicePixels(int logical, UINT dpi) {
    if (dpi == 0 || dpi == USER_DEFAULT_SCREEN_DPI) return logical;
    // The product is formed in double, so it cannot overflow int: 101 at 120 DPI is 126.25, hence
    // 126.
    return static_cast<int>(std::lround(static_cast<double>(logical) * dpi / USER_DEFAULT_SCREEN_DPI));
}

}  // namespace sdl
