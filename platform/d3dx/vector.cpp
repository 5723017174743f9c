// D3DXVECTOR3 arithmetic and the vector helpers.
#include <d3dx9.h>

#include <cmath>

D3DXVECTOR3& D3DXVECTOR3::operator+=(const D3DXVECTOR3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

D3DXVECTOR3& D3DXVECTOR3::operator-=(const D3DXVECTOR3& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
}

D3DXVECTOR3& D3DXVECTOR3::operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
}

D3DXVECTOR3 D3DXVECTOR3::operator+(const D3DXVECTOR3& v) const {
    return {x + v.x, y + v.y, z + v.z};
}

D3DXVECTOR3 D3DXVECTOR3::operator-(const D3DXVECTOR3& v) const {
    return {x - v.x, y - v.y, z - v.z};
}

D3DXVECTOR3 D3DXVECTOR3::operator*(float s) const { return {x * s, y * s, z * s}; }

D3DXVECTOR3 D3DXVECTOR3::operator-() const { return {-x, -y, -z}; }

bool D3DXVECTOR3::operator==(const D3DXVECTOR3& v) const {
    return x == v.x && y == v.y && z == v.z;
}

// A null argument gives 0 (or a null result) instead of a crash, as the
// checked D3DX builds do.

// In double so that no float vector overflows or underflows on the way.
float D3DXVec3Length(const D3DXVECTOR3* v) {
    if (!v) return 0.0f;
    const double x = v->x, y = v->y, z = v->z;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    if (!a || !b) return 0.0f;
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    if (!out || !a || !b) return nullptr;
    const D3DXVECTOR3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                        a->x * b->y - a->y * b->x};
    *out = r;
    return out;
}

// A zero vector has no direction and stays zero rather than turning into
// 0/0 = NaN; the camera relies on that for degenerate look-at input.
// Non-finite input gives non-finite output.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    if (!out || !v) return nullptr;
    const double x = v->x, y = v->y, z = v->z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0) {
        *out = D3DXVECTOR3{0.0f, 0.0f, 0.0f};
    } else {
        *out = D3DXVECTOR3{static_cast<float>(x / length), static_cast<float>(y / length),
                           static_cast<float>(z / length)};
    }
    return out;
}

// w == 0 is a point at infinity: the division is done anyway, as D3DX does,
// giving +-inf (NaN for 0/0) under IEEE rules, so later tests such as
// D3DXIntersectTri reject the point instead of using a made-up finite one.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                                    const D3DXMATRIX* m) {
    if (!out || !v || !m) return nullptr;
    const float x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
    const float y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
    const float z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
    const float w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
    *out = D3DXVECTOR3{x / w, y / w, z / w};
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                                     const D3DXMATRIX* m) {
    if (!out || !v || !m) return nullptr;
    const D3DXVECTOR3 r{v->x * m->_11 + v->y * m->_21 + v->z * m->_31,
                        v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                        v->x * m->_13 + v->y * m->_23 + v->z * m->_33};
    *out = r;
    return out;
}
