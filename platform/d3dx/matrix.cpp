// D3DXMATRIX arithmetic and the elementary transforms.
#include <d3dx9.h>

#include <cmath>

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22,
                       float m23, float m24, float m31, float m32, float m33, float m34,
                       float m41, float m42, float m43, float m44) {
    _11 = m11, _12 = m12, _13 = m13, _14 = m14;
    _21 = m21, _22 = m22, _23 = m23, _24 = m24;
    _31 = m31, _32 = m32, _33 = m33, _34 = m34;
    _41 = m41, _42 = m42, _43 = m43, _44 = m44;
}

// This matrix goes on the left, so a * b applies a first. No pointer passed here is null, so the
// result needs no check.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& rhs) const {
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, this, &rhs);
    return product;
}

// Compares with float !=: -0 equals 0, and a matrix holding a NaN is unequal even to itself, so
// D3DXMatrixIsIdentity returns FALSE for it.
bool D3DXMATRIX::operator==(const D3DXMATRIX& rhs) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != rhs.m[r][c]) return false;
    return true;
}

// Null arguments give a null result instead of a crash.

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    if (!out) return nullptr;
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

// Exact comparison: callers use it to skip work, not as a tolerance test.
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    if (!m) return FALSE;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return *m == identity ? TRUE : FALSE;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    if (!out || !m1 || !m2) return nullptr;
    D3DXMATRIX product;  // out may be m1 or m2
    // Row r of m1 against column c of m2. A translation by x = 1 times a scaling by 2 gives _41 =
    // 1 * 2 + 1 * 0 = 2; the other order gives 1.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            product.m[r][c] = m1->m[r][0] * m2->m[0][c] + m1->m[r][1] * m2->m[1][c] +
                              m1->m[r][2] * m2->m[2][c] + m1->m[r][3] * m2->m[3][c];
    *out = product;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    if (!out || !m) return nullptr;
    D3DXMATRIX transposed;  // out may be m
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed.m[r][c] = m->m[c][r];
    *out = transposed;
    return out;
}

// The offsets fill the fourth row, which a row vector's w weights: points (w = 1) move, directions
// (w = 0) do not.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    if (!out) return nullptr;
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return out;
}

// Left-handed: looking down +y, a positive angle turns +z toward +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    if (!out) return nullptr;
    // At a quarter turn c is about 0 and s is 1, so the third row (s, 0, c) carries +z to +x.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

// A zero factor is accepted, but the determinant sx * sy * sz is then 0 and D3DXMatrixInverse
// returns null.
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    if (!out) return nullptr;
    *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}
