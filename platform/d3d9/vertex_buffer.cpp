#include "vertex_buffer.h"

#include "surface.h"

#include "fault_points.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace d3d9sw {
namespace {

std::uint64_t g_lastVersion = 0;  // one thread, like the program
std::uint64_t g_bytesHeld = 0;

// A copy of `from`'s bytes [first, first + count) under a new version; null
// when out of memory.
std::shared_ptr<VertexBytes> CopyOf(const VertexBytes& from, UINT first, UINT count) {
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(count));
    if (bytes == nullptr) return nullptr;
    std::shared_ptr<VertexBytes> copy(new (std::nothrow) VertexBytes, [](VertexBytes* v) { delete v; });
    if (copy == nullptr) {
        std::free(bytes);
        return nullptr;
    }
    std::memcpy(bytes, from.bytes + (first - from.offset), count);
    copy->bytes = bytes;
    copy->length = count;
    copy->offset = first;
    copy->version = ++g_lastVersion;
    g_bytesHeld += count;
    return copy;
}

std::shared_ptr<VertexBytes> CopyOf(const VertexBytes& from) { return CopyOf(from, from.offset, from.length); }

}  // namespace

VertexBytes::~VertexBytes() {
    g_bytesHeld -= length;
    std::free(bytes);
}

std::uint64_t VertexBytesHeld() { return g_bytesHeld; }

VertexBuffer* VertexBuffer::Create(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool) {
    if (d3d9fault::ShouldFail(d3d9fault::Op::Allocation)) return nullptr;
    if (!ReserveVideoMemory(length)) return nullptr;
    // Zeroed, so a read before the first write is defined.
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(length, 1));
    auto* data = bytes != nullptr ? new (std::nothrow) VertexBytes : nullptr;
    auto* vb = data != nullptr ? new (std::nothrow) VertexBuffer : nullptr;
    if (vb == nullptr) {
        delete data;
        std::free(bytes);
        ReturnVideoMemory(length);
        return nullptr;
    }
    data->bytes = bytes;
    data->length = length;
    data->version = ++g_lastVersion;
    g_bytesHeld += length;
    vb->data_.reset(data);
    vb->length_ = length;
    vb->usage_ = usage;
    vb->fvf_ = fvf;
    vb->pool_ = pool;
    d3d9fault::CountLive(&d3d9fault::LiveCounts::vertexBuffers, +1);
    return vb;
}

VertexBuffer::~VertexBuffer() {
    ReturnVideoMemory(length_);
    d3d9fault::CountLive(&d3d9fault::LiveCounts::vertexBuffers, -1);
}

ULONG VertexBuffer::AddRef() { return ++refs_; }

ULONG VertexBuffer::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT VertexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (locked_ || offsetToLock >= length_) return D3DERR_INVALIDCALL;
    // A size of 0 locks from the offset to the end.
    const UINT size = sizeToLock == 0 ? length_ - offsetToLock : sizeToLock;
    if (size > length_ - offsetToLock) return D3DERR_INVALIDCALL;
    if (d3d9fault::ShouldFail(d3d9fault::Op::Lock)) return D3DERR_INVALIDCALL;
    if ((flags & D3DLOCK_READONLY) == 0) {
        if (data_.use_count() > 1) {
            // A recorded frame still needs these bytes: write into a copy.
            std::shared_ptr<VertexBytes> copy;
            if (previous_ != nullptr && previous_.use_count() == 1) {
                copy = std::move(previous_);
                std::memcpy(copy->bytes, data_->bytes, length_);
                copy->version = ++g_lastVersion;
            } else {
                copy = CopyOf(*data_);
            }
            if (copy == nullptr) return D3DERR_OUTOFVIDEOMEMORY;
            previous_ = std::move(data_);
            data_ = std::move(copy);
        } else {
            data_->version = ++g_lastVersion;
        }
    }
    locked_ = true;
    lockedCopy_.reset();
    *data = data_->bytes + offsetToLock;
    return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    lockedCopy_.reset();
    return D3D_OK;
}

std::shared_ptr<const VertexBytes> VertexBuffer::Snapshot(UINT first, UINT count) {
    if (!locked_) return data_;
    // While locked the program may still be writing through its pointer:
    // copy the range the draw reads, or share the last copy of this lock
    // when it holds that range with the same bytes.
    const VertexBytes* last = lockedCopy_.get();
    if (last != nullptr && first >= last->offset && count <= last->length &&
        first - last->offset <= last->length - count &&
        std::memcmp(last->bytes + (first - last->offset), data_->bytes + first, count) == 0) {
        return lockedCopy_;
    }
    std::shared_ptr<const VertexBytes> copy = CopyOf(*data_, first, count);
    if (copy != nullptr) lockedCopy_ = copy;
    return copy;
}

}  // namespace d3d9sw
