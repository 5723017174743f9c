/*
 * Fills, recolours and draws a vertex buffer that its owner creates, and releases it on
 * destruction. Until that buffer exists, SetBounds and SetColor do nothing. SetBounds also resets
 * the colour, so it has to come before any SetColor that should last.
 */
#include "primitive_rectangle.h"

namespace {

// The whole buffer, or null when it cannot be locked (then nothing is written).
RectangleVertex* LockAll(IDirect3DVertexBuffer9* buffer) {
    void* data = nullptr;
    if (FAILED(buffer->Lock(0, kRectangleBufferBytes, &data, 0))) return nullptr;
    // The lock succeeded, so it is undone here: callers take null as not locked and skip their own
    // Unlock.
    if (data == nullptr) buffer->Unlock();
    return static_cast<RectangleVertex*>(data);
}

}  // namespace

CPrimitiveRectangle::CPrimitiveRectangle() : m_pVertexBuffer(nullptr) {}

CPrimitiveRectangle::~CPrimitiveRectangle() {
    if (m_pVertexBuffer != nullptr) {
        m_pVertexBuffer->Release();
        m_pVertexBuffer = nullptr;
    }
}

void CPrimitiveRectangle::SetBounds(float left, float top, float right, float bottom) {
    if (m_pVertexBuffer == nullptr) return;
    RectangleVertex* v = LockAll(m_pVertexBuffer);
    if (v == nullptr) return;
    constexpr D3DCOLOR kWhite = 0xFFFFFFFF;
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
    // Red and blue trade places: 0x00112233 becomes 0xFF332211.
    const D3DCOLOR argb = 0xFF000000u | red << 16 | green << 8 | blue;
    RectangleVertex* v = LockAll(m_pVertexBuffer);
    if (v == nullptr) return;
    for (UINT i = 0; i < kRectangleVertexCount; ++i) v[i].diffuse = argb;
    m_pVertexBuffer->Unlock();
}

void CPrimitiveRectangle::Draw(IDirect3DDevice9* device) {
    if (device == nullptr) return;
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    // Picking reads this world transform back, so it must match the space the corners are stored
    // in.
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetFVF(kRectangleFvf);
    device->SetStreamSource(0, m_pVertexBuffer, 0, sizeof(RectangleVertex));
    // The count is of triangles: a strip of 2 uses 2 + 2 = 4 vertices.
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}
