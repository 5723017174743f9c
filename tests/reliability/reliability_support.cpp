/*
 * Copies one app's window state, camera and square colour onto another so their next frames can be
 * compared, and reads this process's resident memory along with whether that reading means
 * anything.
 */
#include "reliability_support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace reliability {

void Mirror(App& to, const App& from, std::uint32_t color) {
    const int width = from.RestoredWidth();
    const int height = from.RestoredHeight();
    const bool sameSize = width == to.RestoredWidth() && height == to.RestoredHeight();
    // A minimised source still passes on its restored size, so the resize comes before minimising.
    if (from.Minimised()) {
        if (!to.Minimised() || !sameSize) {
            to.Resize(width, height);
            to.Minimise();
        }
    } else if (to.Minimised() || !sameSize) {
        to.Resize(width, height);
    }
    to.frame.m_eye = from.frame.m_eye;
    to.frame.m_lookAt = from.frame.m_lookAt;
    to.frame.m_up = from.frame.m_up;
    to.frame.m_angle = from.frame.m_angle;
    to.frame.m_distance = from.frame.m_distance;
    if (color != 0 && to.frame.m_pRectangle != nullptr) {
        // SetColor takes red in the low byte.
        const DWORD rgb = ((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16);
        to.frame.m_pRectangle->SetColor(rgb);
    }
}

long long ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    long long size = 0, resident = -1;
    if (std::fscanf(f, "%lld %lld", &size, &resident) != 2) resident = -1;
    std::fclose(f);
    // The second statm field counts pages: 2560 pages of 4096 bytes give 10485760. Any failure
    // gives -1.
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

bool MemoryInstrumented() {
    // Being set is enough, even to an empty value.
    if (std::getenv("QUORVALENE_MEMCHECK") != nullptr) return true;
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace reliability
