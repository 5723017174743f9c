#include "square_outline.h"

#include <array>

namespace {

struct ClipPoint {
    float x, y, w;  // clip space; z plays no part in where a pixel is
};

// Homogeneous clip-space position of an object-space point.
ClipPoint ToClip(const Vec3& p, const D3DXMATRIX& m) {
    return ClipPoint{p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41,
                     p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
                     p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44};
}

// Points nearer the eye's plane than this are cut off: they have no pixel.
constexpr float kMinW = 1e-4f;

}  // namespace

int SquareOutline(const CMainFrame& frame, float xy[2 * kSquareOutlineMaxPoints]) {
    IDirect3DDevice9* device = frame.m_pDevice;
    if (device == nullptr || frame.m_bTransformsLost || frame.m_pRectangle == nullptr ||
        frame.m_pRectangle->m_pVertexBuffer == nullptr) {
        return 0;
    }
    D3DVIEWPORT9 viewport{};
    D3DXMATRIX view, projection, world;
    if (FAILED(device->GetViewport(&viewport)) || FAILED(device->GetTransform(D3DTS_VIEW, &view)) ||
        FAILED(device->GetTransform(D3DTS_PROJECTION, &projection)) ||
        FAILED(device->GetTransform(D3DTS_WORLD, &world)) || viewport.Width == 0 || viewport.Height == 0) {
        return 0;
    }
    IDirect3DVertexBuffer9* buffer = frame.m_pRectangle->m_pVertexBuffer;
    void* data = nullptr;
    if (FAILED(buffer->Lock(0, kRectangleBufferBytes, &data, D3DLOCK_READONLY)) || data == nullptr) {
        if (data != nullptr) buffer->Unlock();
        return 0;
    }
    const auto* v = static_cast<const RectangleVertex*>(data);
    D3DXMATRIX worldView, all;
    D3DXMatrixMultiply(&worldView, &world, &view);
    D3DXMatrixMultiply(&all, &worldView, &projection);
    // The strip's vertices 0, 1, 3, 2 go round the square.
    std::array<ClipPoint, 4> corners{};
    const int order[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) corners[i] = ToClip(Vec3(v[order[i]].x, v[order[i]].y, v[order[i]].z), all);
    buffer->Unlock();

    // Cut away what lies behind the eye, then divide by w into pixels: the
    // inverse of the click's 2x / Width - 1 and 1 - 2y / Height.
    const float width = static_cast<float>(viewport.Width);
    const float height = static_cast<float>(viewport.Height);
    int count = 0;
    auto emit = [&](const ClipPoint& p) {
        xy[2 * count] = (p.x / p.w + 1.0f) * 0.5f * width;
        xy[2 * count + 1] = (1.0f - p.y / p.w) * 0.5f * height;
        ++count;
    };
    for (int i = 0; i < 4; ++i) {
        const ClipPoint& a = corners[i];
        const ClipPoint& b = corners[(i + 1) % 4];
        if (a.w >= kMinW) emit(a);
        if ((a.w >= kMinW) != (b.w >= kMinW)) {
            const float t = (kMinW - a.w) / (b.w - a.w);
            emit(ClipPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, kMinW});
        }
    }
    return count;
}
