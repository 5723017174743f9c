// Right-button drags turn the eye about the world's Y axis (horizontal
// movement) and raise or lower it (vertical movement); the wheel steps the
// signed orbit distance. Only the camera fields change; the next frame builds
// its view from them.
//
// The amounts are per logical pixel (a 96-dpi pixel): mouse positions come in
// device pixels, so on a screen at scale 2 a move of 2 of them is 1 logical
// pixel, and the same drag turns the camera as far on every screen.
#include "main_frame.h"

#include <cmath>
#include <cstdint>

namespace {

// |from - to| as a float, without overflowing int.
float Pixels(int from, int to) {
    const std::int64_t d = static_cast<std::int64_t>(from) - to;
    return static_cast<float>(d < 0 ? -d : d);
}

// A distance in device pixels as logical ones. At 96 dpi it is the distance
// itself, so the camera moves exactly as it always has there.
float Logical(float pixels, UINT dpi) {
    if (dpi == 0 || dpi == USER_DEFAULT_SCREEN_DPI) return pixels;
    return static_cast<float>(static_cast<double>(pixels) * USER_DEFAULT_SCREEN_DPI / dpi);
}

float Sin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
float Cos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }

}  // namespace

void CMainFrame::OnRButtonDown(HWND hwnd, int x, int y) {
    m_bDragging = TRUE;
    SetCapture(hwnd);  // moves outside the client area keep coming
    m_lastMouseX = x;
    m_lastMouseY = y;
}

void CMainFrame::OnRButtonUp() {
    m_bDragging = FALSE;
    ReleaseCapture();
}

// Without the capture the button's release may never reach us; a drag that
// went on turning the camera on plain moves would be wrong.
void CMainFrame::OnCaptureChanged() { m_bDragging = FALSE; }

void CMainFrame::OnMouseMove(int x, int y) {
    if (!m_bDragging) return;
    const UINT dpi = GetDpiForWindow(m_hWnd);

    const float turnStep = m_lastMouseX > x ? -kAnglePerPixel : kAnglePerPixel;
    const float turn = Logical(Pixels(m_lastMouseX, x), dpi) * turnStep;
    m_lastMouseX = x;
    m_angle = m_angle + turn;
    // One correction per step, both tests strict: exactly +-pi stays.
    if (m_angle > kWrapPi) m_angle = m_angle - kWrapTwoPi;
    if (m_angle < -kWrapPi) m_angle = m_angle + kWrapTwoPi;
    // The circle is about the world Y axis, not the look-at point.
    m_eye.x = Sin(m_angle) * m_distance;
    m_eye.z = Cos(m_angle) * m_distance;

    const float liftStep = m_lastMouseY > y ? -kHeightPerPixel : kHeightPerPixel;
    m_eye.y = m_eye.y + Logical(Pixels(m_lastMouseY, y), dpi) * liftStep;
    m_lastMouseY = y;
}

void CMainFrame::OnMouseWheel(WPARAM wParam) {
    // Away from the user is positive; a delta of 0 counts as toward.
    const short delta = GET_WHEEL_DELTA_WPARAM(wParam);
    if (delta > 0) {
        m_distance += kDistancePerWheelStep;
    } else {
        m_distance -= kDistancePerWheelStep;
    }
    // Stay on the orbit at the current angle. At angle 0 this is z alone,
    // which leaves the start-up eye's x where it was built.
    m_eye.z = Cos(m_angle) * m_distance;
    if (m_angle != 0.0f) m_eye.x = Sin(m_angle) * m_distance;
}
