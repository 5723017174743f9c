#include "vertex_buffer.h"

#include "surface.h"

#include "fault_points.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace d3d9sw {

VertexBuffer* VertexBuffer::Create(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool) {
    if (d3d9fault::ShouldFail(d3d9fault::Op::Allocation)) return nullptr;
    if (!ReserveVideoMemory(length)) return nullptr;
    // Zeroed, so a read before the first write is defined.
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(length, 1));
    auto* vb = bytes != nullptr ? new (std::nothrow) VertexBuffer : nullptr;
    if (vb == nullptr) {
        std::free(bytes);
        ReturnVideoMemory(length);
        return nullptr;
    }
    vb->bytes_ = bytes;
    vb->length_ = length;
    vb->usage_ = usage;
    vb->fvf_ = fvf;
    vb->pool_ = pool;
    d3d9fault::CountLive(&d3d9fault::LiveCounts::vertexBuffers, +1);
    return vb;
}

VertexBuffer::~VertexBuffer() {
    std::free(bytes_);
    ReturnVideoMemory(length_);
    d3d9fault::CountLive(&d3d9fault::LiveCounts::vertexBuffers, -1);
}

ULONG VertexBuffer::AddRef() { return ++refs_; }

ULONG VertexBuffer::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT VertexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD /*flags*/) {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (d3d9fault::ShouldFail(d3d9fault::Op::Lock)) return D3DERR_INVALIDCALL;
    if (locked_ || offsetToLock >= length_) return D3DERR_INVALIDCALL;
    // A size of 0 locks from the offset to the end.
    const UINT size = sizeToLock == 0 ? length_ - offsetToLock : sizeToLock;
    if (size > length_ - offsetToLock) return D3DERR_INVALIDCALL;
    locked_ = true;
    *data = bytes_ + offsetToLock;
    return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

}  // namespace d3d9sw
