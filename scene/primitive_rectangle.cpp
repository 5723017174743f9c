/*
 * Keeps a rectangle's corners and colour in a Direct3D vertex buffer, with no second copy in
 * memory. CreateBuffer has to succeed first, then SetBounds fills in positions, which SetColor
 * leaves alone and the read methods copy back out. Each access goes through one lock helper, and a
 * non-null result from it must be matched by an Unlock.
 */
#include "primitive_rectangle.h"

namespace {

// The whole buffer, or null when it cannot be locked (then nothing is written).
RectangleVertex* LockAll(IDirect3DVertexBuffer9* buffer, DWORD flags = 0) {
    void* data = nullptr;
    if (FAILED(buffer->Lock(0, kRectangleBufferBytes, &data, flags))) return nullptr;
    // Callers take null to mean no lock is held, so a lock that gave no pointer is undone here.
    if (data == nullptr) buffer->Unlock();
    return static_cast<RectangleVertex*>(data);
}

D3DXMATRIX Identity() {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

}  // namespace

CPrimitiveRectangle::CPrimitiveRectangle() : m_pVertexBuffer(nullptr), m_world(Identity()) {}

CPrimitiveRectangle::~CPrimitiveRectangle() {
    if (m_pVertexBuffer != nullptr) {
        m_pVertexBuffer->Release();
        m_pVertexBuffer = nullptr;
    }
}

HRESULT CPrimitiveRectangle::CreateBuffer(IDirect3DDevice9* device) {
    // One buffer at a time: a second call replaces the first, not leaks it.
    if (m_pVertexBuffer != nullptr) {
        m_pVertexBuffer->Release();
        // Cleared before anything can fail, so the null tests elsewhere never meet a released
        // pointer.
        m_pVertexBuffer = nullptr;
    }
    if (device == nullptr) return E_FAIL;
    // Default-pool buffers must be released before the device can be reset.
    return device->CreateVertexBuffer(kRectangleBufferBytes, 0, kRectangleFvf, D3DPOOL_DEFAULT,
                                      &m_pVertexBuffer, nullptr);
}

void CPrimitiveRectangle::SetBounds(float left, float top, float right, float bottom) {
    if (m_pVertexBuffer == nullptr) return;
    RectangleVertex* v = LockAll(m_pVertexBuffer);
    if (v == nullptr) return;
    constexpr D3DCOLOR kWhite = 0xFFFFFFFF;
    // Top and bottom go into z: bounds (0, 1, 1, 0) give (0, 0, 0), (0, 0, 1), (1, 0, 0), (1, 0,
    // 1).
    v[0] = {left, 0.0f, bottom, kWhite};
    v[1] = {left, 0.0f, top, kWhite};
    v[2] = {right, 0.0f, bottom, kWhite};
    v[3] = {right, 0.0f, top, kWhite};
    m_pVertexBuffer->Unlock();
}

void CPrimitiveRectangle::SetColor(DWORD rgb) {
    if (m_pVertexBuffer == nullptr) return;
    const DWORD red = rgb & 0xFF;
    const DWORD green = (rgb >> 8) & 0xFF;
    const DWORD blue = (rgb >> 16) & 0xFF;
    // Red and blue swap places: 0x00112233 becomes 0xFF332211.
    const D3DCOLOR argb = 0xFF000000u | red << 16 | green << 8 | blue;
    RectangleVertex* v = LockAll(m_pVertexBuffer);
    if (v == nullptr) return;
    for (UINT i = 0; i < kRectangleVertexCount; ++i) v[i].diffuse = argb;
    m_pVertexBuffer->Unlock();
}

void CPrimitiveRectangle::Draw(IDirect3DDevice9* device) {
    if (device == nullptr) return;
    // The matrix stays set on the device afterwards, where CMainFrame::Pick reads it.
    device->SetTransform(D3DTS_WORLD, &m_world);
    device->SetFVF(kRectangleFvf);
    device->SetStreamSource(0, m_pVertexBuffer, 0, sizeof(RectangleVertex));
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, kRectangleTriangleCount);
}

bool CPrimitiveRectangle::ReadTriangle(int index, D3DXVECTOR3 corners[3]) const {
    if (m_pVertexBuffer == nullptr || index < 0 || index >= kRectangleTriangleCount) return false;
    const RectangleVertex* v = LockAll(m_pVertexBuffer);
    if (v == nullptr) return false;
    // Index 1 reads vertices 1 to 3, the last in the buffer.
    for (int i = 0; i < 3; ++i) corners[i] = D3DXVECTOR3(v[index + i].x, v[index + i].y, v[index + i].z);
    m_pVertexBuffer->Unlock();
    return true;
}

bool CPrimitiveRectangle::ReadVertices(std::array<RectangleVertex, kRectangleVertexCount>* vertices) const {
    if (m_pVertexBuffer == nullptr) return false;
    const RectangleVertex* v = LockAll(m_pVertexBuffer, D3DLOCK_READONLY);
    if (v == nullptr) return false;
    for (UINT i = 0; i < kRectangleVertexCount; ++i) (*vertices)[i] = v[i];
    m_pVertexBuffer->Unlock();
    return true;
}
