// Where the square is on the screen, worked out without the program's code.
#pragma once

#include <main_frame.h>

#include <cmath>

namespace testsupport {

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

}  // namespace testsupport
