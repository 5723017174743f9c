// CMainFrame: the application. One white unit square on the ground plane,
// an orbit camera driven by right-button drags and the wheel, and click
// picking that recolours the square when the ray through the clicked pixel
// meets it.
#pragma once

#include "primitive_rectangle.h"

#include <d3d_base.h>
#include <d3dx9.h>

using Vec3 = D3DXVECTOR3;

// What the last left click found; for tools and tests that report state.
struct ClickRecord {
    int clicks = 0;      // left clicks handled so far
    BOOL hit = FALSE;    // the last one met the square
    int triangle = -1;   // 0 or 1 when it did
    Vec3 point{0.0f, 0.0f, 0.0f};
    float distance = 0.0f;  // along the ray from the eye
};

class CMainFrame : public CD3DBase {
public:
    CMainFrame();
    // Also lets go of the rectangle, so nothing is left behind at exit.
    ~CMainFrame() override;

    void InitResources() override;
    void ReleaseResources() override;
    void Render() override;
    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Orbit camera.
    void OnRButtonDown(HWND hwnd, int x, int y);
    void OnRButtonUp();
    void OnMouseMove(int x, int y);
    void OnMouseWheel(WPARAM wParam);
    void OnCaptureChanged();

    // Click picking. A click between a device reset and the next frame's
    // Render is no hit and draws no random number.
    void OnLButtonDown(int x, int y);
    // TRUE when the ray through client pixel (x, y) meets the triangle; the
    // hit point (0, 0, 0 on a miss) and, when asked, the distance along the
    // normalised ray are written out.
    BOOL Pick(int x, int y, Vec3 p0, Vec3 p1, Vec3 p2, Vec3* hitPoint, float* distance = nullptr);

    int m_lastMouseX;
    int m_lastMouseY;
    float m_distance;
    BOOL m_bDragging;
    Vec3 m_eye;
    Vec3 m_lookAt;
    Vec3 m_up;
    float m_angle;
    CPrimitiveRectangle* m_pRectangle;
    ClickRecord m_lastClick;
};

// Camera constants.
inline constexpr float kAnglePerPixel = 0.005f;
inline constexpr float kHeightPerPixel = 0.05f;
inline constexpr float kDistancePerWheelStep = 0.5f;
inline constexpr float kWrapPi = 3.1415927410125732f;
inline constexpr float kWrapTwoPi = 6.2831854820251465f;
inline constexpr float kFieldOfView = 0.7853982f;  // pi / 4
// 0 exactly, not a small positive value, as the program has always drawn:
// every point in front of the eye then gets depth 1 (z / w = 1), so depth
// orders nothing, which the one flat square never needs.
inline constexpr float kNearPlane = 0.0f;
inline constexpr float kFarPlane = 100.0f;
