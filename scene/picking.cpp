// A left click casts a ray from the eye through the clicked pixel, using the
// viewport and transforms of the last frame (so it matches what is on the
// screen), and recolours the square when the ray meets one of its triangles.
#include "main_frame.h"
#include "random.h"

void CMainFrame::OnLButtonDown(int x, int y) {
    ++m_lastClick.clicks;
    m_lastClick.hit = FALSE;
    m_lastClick.triangle = -1;
    m_lastClick.point = Vec3(0.0f, 0.0f, 0.0f);
    m_lastClick.distance = 0.0f;
    // Right after a reset the device's transforms are identity, not those of
    // the frame on screen: such a ray would not be the one the user aimed.
    if (m_bTransformsLost) return;

    for (int triangle = 0; triangle < kRectangleTriangleCount; ++triangle) {
        if (m_pRectangle == nullptr || m_pRectangle->m_pVertexBuffer == nullptr) return;
        // Locked anew for each triangle; an unreadable buffer is no hit.
        Vec3 corners[3];
        if (!m_pRectangle->ReadTriangle(triangle, corners)) continue;
        Vec3 hit;
        float distance = 0.0f;
        if (!Pick(x, y, corners[0], corners[1], corners[2], &hit, &distance)) continue;

        m_lastClick.hit = TRUE;
        m_lastClick.triangle = triangle;
        m_lastClick.point = hit;
        m_lastClick.distance = distance;
        const int r1 = scene::Rand() % 256;
        const int r2 = scene::Rand() % 256;
        const int r3 = scene::Rand() % 256;
        // SetColor takes red in the low byte: red = r3, green = r2, blue = r1.
        m_pRectangle->SetColor(static_cast<DWORD>((r1 << 16) | (r2 << 8) | r3));
        return;
    }
}

BOOL CMainFrame::Pick(int x, int y, Vec3 p0, Vec3 p1, Vec3 p2, Vec3* hitPoint, float* distance) {
    Vec3 ignored;
    if (hitPoint == nullptr) hitPoint = &ignored;
    *hitPoint = Vec3(0.0f, 0.0f, 0.0f);
    if (distance != nullptr) *distance = 0.0f;
    if (m_pDevice == nullptr) return FALSE;

    // The world matrix is the device's, not the rectangle's m_world: the one
    // the last frame drew with is the one on the screen.
    D3DVIEWPORT9 viewport{};
    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXMATRIX world;
    if (FAILED(m_pDevice->GetViewport(&viewport)) ||
        FAILED(m_pDevice->GetTransform(D3DTS_VIEW, &view)) ||
        FAILED(m_pDevice->GetTransform(D3DTS_PROJECTION, &projection)) ||
        FAILED(m_pDevice->GetTransform(D3DTS_WORLD, &world))) {
        return FALSE;
    }
    if (viewport.Width == 0 || viewport.Height == 0) return FALSE;

    // The pixel's point on the view-space plane z = 1. Pixel centres sit at
    // integer coordinates, so x maps to 2x / Width - 1. The viewport's X and
    // Y are left out on purpose: the program's viewport always starts at the
    // client area's corner (0, 0), so client coordinates are taken as they
    // are; MinZ and MaxZ do not bear on a direction.
    const double width = viewport.Width;
    const double height = viewport.Height;
    const float sx = static_cast<float>((2.0 * x / width - 1.0) / projection._11);
    const float sy = static_cast<float>(-((2.0 * y / height - 1.0) / projection._22));

    // A view or world matrix without an inverse gives no ray: no hit.
    D3DXMATRIX viewInverse;
    if (D3DXMatrixInverse(&viewInverse, nullptr, &view) == nullptr) return FALSE;
    const D3DXMATRIX& m = viewInverse;
    Vec3 direction(sx * m._11 + sy * m._21 + m._31, sx * m._12 + sy * m._22 + m._32,
                   sx * m._13 + sy * m._23 + m._33);
    Vec3 origin(m._41, m._42, m._43);

    D3DXMATRIX worldInverse;
    if (D3DXMatrixInverse(&worldInverse, nullptr, &world) == nullptr) return FALSE;
    D3DXVec3TransformCoord(&origin, &origin, &worldInverse);
    D3DXVec3TransformNormal(&direction, &direction, &worldInverse);
    D3DXVec3Normalize(&direction, &direction);

    float along = 0.0f;
    const BOOL hit = D3DXIntersectTri(&p0, &p1, &p2, &origin, &direction, nullptr, nullptr, &along);
    if (hit) {
        hitPoint->x = origin.x + along * direction.x;
        hitPoint->y = origin.y + along * direction.y;
        hitPoint->z = origin.z + along * direction.z;
        if (distance != nullptr) *distance = along;
    }
    return hit;
}
