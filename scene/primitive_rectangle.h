// CPrimitiveRectangle: the scene's one drawable, a flat rectangle in the XZ
// plane held as four vertices in one vertex buffer and drawn as a
// two-triangle strip: (0, 1, 2) and (1, 2, 3).
#pragma once

#include <d3d9.h>

// One vertex, D3DFVF_XYZ | D3DFVF_DIFFUSE: 16 bytes.
struct RectangleVertex {
    float x;
    float y;
    float z;
    D3DCOLOR diffuse;  // 0xAARRGGBB
};
static_assert(sizeof(RectangleVertex) == 16, "the vertex record is 16 bytes");

inline constexpr DWORD kRectangleFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
inline constexpr UINT kRectangleVertexCount = 4;
inline constexpr UINT kRectangleBufferBytes = kRectangleVertexCount * sizeof(RectangleVertex);

class CPrimitiveRectangle {
public:
    CPrimitiveRectangle();
    virtual ~CPrimitiveRectangle();
    CPrimitiveRectangle(const CPrimitiveRectangle&) = delete;
    CPrimitiveRectangle& operator=(const CPrimitiveRectangle&) = delete;

    // Corners in buffer order: (left, 0, bottom), (left, 0, top),
    // (right, 0, bottom), (right, 0, top); every vertex turns opaque white.
    void SetBounds(float left, float top, float right, float bottom);
    // rgb is 0x00BBGGRR (red in the low byte); the vertices get it opaque.
    void SetColor(DWORD rgb);
    void Draw(IDirect3DDevice9* device);

    // Made by the owner directly on the device; released here.
    IDirect3DVertexBuffer9* m_pVertexBuffer;
};
