// A CMainFrame on a headless window, set up as Create does it but without
// entering the loop, so tests can feed input, render frames and look.
#pragma once

#include <d3d9_faults.h>
#include <headless.h>
#include <main_frame.h>
#include <random.h>
#include <support/app_window.h>
#include <win32_backend.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

// Public: table-driven cases arrange the fixture from outside.
class SceneTest : public ::testing::Test {
public:
    void SetUp() override {
        scene::SeedRand(1);
        ASSERT_TRUE(testsupport::OpenAsCreateDoes(frame));
        hwnd = frame.m_hWnd;
    }

    // Dispatches what the backend queued, as the loop does.
    void Pump() {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (msg.message == WM_QUIT) return;
            GetMessageA(&msg, nullptr, 0, 0);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    headless::Pixels Render() {
        Pump();
        EXPECT_TRUE(frame.RenderFrame());
        return headless::LastFrameArgb();
    }

    void Click(int x, int y) {
        headless::LeftDown(hwnd, x, y);
        headless::LeftUp(hwnd, x, y);
        Pump();
    }

    void Drag(int fromX, int fromY, int toX, int toY) {
        headless::RightDown(hwnd, fromX, fromY);
        Pump();
        headless::MouseMove(hwnd, toX, toY);
        Pump();
        headless::RightUp(hwnd, toX, toY);
        Pump();
    }

    void Wheel(int delta) {
        headless::Wheel(hwnd, delta);
        Pump();
    }

    // The four vertex colours, read back from the buffer.
    std::array<D3DCOLOR, 4> Colors() {
        std::array<D3DCOLOR, 4> colors{};
        void* data = nullptr;
        EXPECT_EQ(frame.m_pRectangle->m_pVertexBuffer->Lock(0, 64, &data, 0), D3D_OK);
        const auto* v = static_cast<const RectangleVertex*>(data);
        for (int i = 0; i < 4; ++i) colors[i] = v[i].diffuse;
        frame.m_pRectangle->m_pVertexBuffer->Unlock();
        return colors;
    }

    CMainFrame frame;
    HWND hwnd = nullptr;
};

// An independent look at the scene: does the ray through the centre of pixel
// (px, py) meet the unit square on y = 0? Worked out in double precision from
// the camera fields, without the program's matrices. `hair` is set when the
// answer changes within 0.01 pixel, where rounding may decide either way.
struct RayOracle {
    double eye[3], right[3], up[3], forward[3];
    double tanHalf, aspect, width, height;

    RayOracle(const CMainFrame& f, int w, int h) : width(w), height(h) {
        const double at[3] = {f.m_lookAt.x, f.m_lookAt.y, f.m_lookAt.z};
        const double upv[3] = {f.m_up.x, f.m_up.y, f.m_up.z};
        eye[0] = f.m_eye.x, eye[1] = f.m_eye.y, eye[2] = f.m_eye.z;
        for (int i = 0; i < 3; ++i) forward[i] = at[i] - eye[i];
        Normalize(forward);
        Cross(upv, forward, right);
        Normalize(right);
        Cross(forward, right, up);
        tanHalf = std::tan(0.7853982 / 2.0);
        aspect = static_cast<double>(w) / h;
    }

    bool Inside(double px, double py) const {
        const double nx = 2.0 * px / width - 1.0;
        const double ny = 1.0 - 2.0 * py / height;
        double dir[3];
        for (int i = 0; i < 3; ++i) dir[i] = forward[i] + nx * tanHalf * aspect * right[i] + ny * tanHalf * up[i];
        if (dir[1] == 0.0) return false;
        const double t = -eye[1] / dir[1];
        if (!(t > 0.0)) return false;
        const double x = eye[0] + t * dir[0];
        const double z = eye[2] + t * dir[2];
        return x >= 0.0 && x <= 1.0 && z >= 0.0 && z <= 1.0;
    }

    bool Inside(int px, int py, bool* hair) const {
        const bool centre = Inside(static_cast<double>(px), static_cast<double>(py));
        constexpr double e = 0.01;
        *hair = Inside(px - e, py) != centre || Inside(px + e, py) != centre ||
                Inside(px, py - e) != centre || Inside(px, py + e) != centre;
        return centre;
    }

    static void Normalize(double v[3]) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= l;
    }
    static void Cross(const double a[3], const double b[3], double out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    }
};

inline constexpr std::uint32_t kBlue = 0xFF0000FF;
inline constexpr std::uint32_t kWhite = 0xFFFFFFFF;
