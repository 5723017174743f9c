// CPrimitiveRectangle: the scene's one drawable, a flat rectangle in the XZ
// plane held as four vertices in one vertex buffer and drawn as a
// two-triangle strip: (0, 1, 2) and (1, 2, 3).
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <array>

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
// The strip's triangles: triangle i is vertices i, i + 1, i + 2.
inline constexpr int kRectangleTriangleCount = static_cast<int>(kRectangleVertexCount) - 2;

class CPrimitiveRectangle {
public:
    CPrimitiveRectangle();
    virtual ~CPrimitiveRectangle();
    CPrimitiveRectangle(const CPrimitiveRectangle&) = delete;
    CPrimitiveRectangle& operator=(const CPrimitiveRectangle&) = delete;

    // Makes the buffer on the device: usage 0, not write-only, since picking
    // reads the positions back. On failure the buffer stays null and the
    // other operations do nothing.
    HRESULT CreateBuffer(IDirect3DDevice9* device);
    // Corners in buffer order: (left, 0, bottom), (left, 0, top),
    // (right, 0, bottom), (right, 0, top); every vertex turns opaque white.
    void SetBounds(float left, float top, float right, float bottom);
    // rgb is 0x00BBGGRR (red in the low byte); the vertices get it opaque.
    void SetColor(DWORD rgb);
    // Sets the device's world transform to m_world, then draws the strip.
    void Draw(IDirect3DDevice9* device);

    // The corners of triangle `index` (0 or 1), read back from the buffer
    // under a lock of their own; false when there is no buffer or it cannot
    // be read.
    bool ReadTriangle(int index, D3DXVECTOR3 corners[3]) const;
    // All four vertices as the buffer holds them; false as above.
    bool ReadVertices(std::array<RectangleVertex, kRectangleVertexCount>* vertices) const;

    // Owned: made by CreateBuffer, released here.
    IDirect3DVertexBuffer9* m_pVertexBuffer;
    // Where the rectangle stands in the world; the identity.
    D3DXMATRIX m_world;
};
