// Comparisons and printing shared by the D3DX math tests.
#pragma once

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

// Gives the D3DX math tests readable printing, tolerant comparison and small matrix builders.
// GoogleTest finds the PrintTo overloads by argument-dependent lookup, so failed comparisons and
// the PrintToString calls here show numbers. closeTo is the single scalar rule; vectorNear and
// matrixNear apply it per component and return an AssertionResult that carries its own message.
// The homogeneous transform multiplies plain floats itself, so matrix products can be checked
// against arithmetic that does not come from D3DX.
inline void PrintTo(const D3DXVECTOR3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline void PrintTo(const D3DXMATRIX& m, std::ostream* os) {
    for (int r = 0; r < 4; ++r)
        *os << (r ? " / " : "[") << m.m[r][0] << " " << m.m[r][1] << " " << m.m[r][2] << " "
            << m.m[r][3];
    *os << "]";
}

// |a - b| <= tolerance, scaled by the size of the expected value when it
// exceeds 1, so one tolerance reads as "this many float ulps" at any scale.
inline bool closeTo(float expected, float actual, float tolerance) {
    // A NaN on either side makes this false, so NaN counts as a mismatch. With tolerance 1e-6 an
    // expected 200 allows 2e-4, while an expected 0.01 still allows the full 1e-6.
    return std::fabs(expected - actual) <= tolerance * std::max(1.0f, std::fabs(expected));
}

inline ::testing::AssertionResult vectorNear(const D3DXVECTOR3& expected,
                                             const D3DXVECTOR3& actual, float tolerance) {
    if (closeTo(expected.x, actual.x, tolerance) && closeTo(expected.y, actual.y, tolerance) &&
        closeTo(expected.z, actual.z, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected " << ::testing::PrintToString(expected) << ", got "
           << ::testing::PrintToString(actual) << " (tolerance " << tolerance << ")";
}

inline ::testing::AssertionResult matrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual,
                                             float tolerance) {
    // Stops at the first element out of tolerance, in row order; the label counts from one to
    // match the _11 to _44 member names.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!closeTo(expected.m[r][c], actual.m[r][c], tolerance))
                return ::testing::AssertionFailure()
                       << "element _" << r + 1 << c + 1 << ": expected " << expected.m[r][c]
                       << ", got " << actual.m[r][c] << "\nexpected "
                       << ::testing::PrintToString(expected) << "\n     got "
                       << ::testing::PrintToString(actual);
    return ::testing::AssertionSuccess();
}

inline bool isFinite(const D3DXMATRIX& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

inline bool isFinite(const D3DXVECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline D3DXMATRIX identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Full homogeneous products, for tests that need w.
struct Homogeneous {
    float x, y, z, w;
};

inline Homogeneous transform(const Homogeneous& h, const D3DXMATRIX& m) {
    const float in[4] = {h.x, h.y, h.z, h.w};
    float out[4];
    // Row vector times matrix: component c sums the input against column c, and w is returned
    // undivided.
    for (int c = 0; c < 4; ++c)
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
    return {out[0], out[1], out[2], out[3]};
}

// (p, 1) x m
inline Homogeneous transformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    return transform({p.x, p.y, p.z, 1.0f}, m);
}

// A matrix no symmetry hides mistakes in: every entry different.
inline D3DXMATRIX distinctEntries() {
    // Listed row by row, so the fourth row is (8, -4, 1, 2). The last column (0.5, 1, -1, 2) makes
    // w depend on the point.
    return D3DXMATRIX(2, -1, 3, 0.5f, 4, 7, -2, 1, -3, 5, 6, -1, 8, -4, 1, 2);
}
