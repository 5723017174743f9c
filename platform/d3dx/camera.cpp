// View and projection matrices.
#include <d3dx9.h>

#include <cmath>

// Degenerate input does not fail: with eye == at every axis normalises to
// zero, and with `up` along the view direction the x and y axes do, so the
// result is a finite matrix that collapses the view (all zero rotation rows
// in the first case, only the depth column left in the second), never NaN.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    if (!out || !eye || !at || !up) return nullptr;
    D3DXVECTOR3 zaxis = *at - *eye;
    D3DXVec3Normalize(&zaxis, &zaxis);
    D3DXVECTOR3 xaxis;
    D3DXVec3Cross(&xaxis, up, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    D3DXVECTOR3 yaxis;
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    const float tx = -D3DXVec3Dot(&xaxis, eye);
    const float ty = -D3DXVec3Dot(&yaxis, eye);
    const float tz = -D3DXVec3Dot(&zaxis, eye);
    *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0,  //
                      xaxis.y, yaxis.y, zaxis.y, 0,  //
                      xaxis.z, yaxis.z, zaxis.z, 0,  //
                      tx, ty, tz, 1);
    return out;
}

// Bad sizes are not refused: a zero or NaN aspect (a minimised window) or a
// zero field of view only carry inf/NaN into the matrix, by IEEE division.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn,
                                       float zf) {
    if (!out) return nullptr;
    const float half = fovY / 2.0f;
    const float yScale = std::cos(half) / std::sin(half);
    const float xScale = yScale / aspect;
    float depthScale;   // _33
    float depthOffset;  // _43
    if (zn == 0.0f) {
        // Written out rather than computed so that zf/(zf - 0) cannot miss 1
        // (or be 0/0 for zf == 0): every point then has z == w.
        depthScale = 1.0f;
        depthOffset = 0.0f;
    } else if (std::isinf(zf) && std::isfinite(zn)) {
        // The limit of an ever farther far plane, instead of inf/inf.
        depthScale = 1.0f;
        depthOffset = -zn;
    } else {
        depthScale = zf / (zf - zn);
        depthOffset = -zn * depthScale;
    }
    *out = D3DXMATRIX(xScale, 0, 0, 0,              //
                      0, yScale, 0, 0,              //
                      0, 0, depthScale, 1,          //
                      0, 0, depthOffset, 0);
    return out;
}
