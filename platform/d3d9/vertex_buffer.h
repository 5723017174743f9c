// A vertex buffer of the software device. Its bytes live in ordinary memory,
// so it outlives the device that made it and survives a Reset.
//
// A frame the device has recorded but not drawn yet may hold on to the
// bytes as they were at the draw (Snapshot). A Lock that may write then
// gives the buffer a fresh copy to write into, so the recorded draw still
// sees what the program had written when it made the call.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <memory>

namespace d3d9sw {

// One state of a buffer's bytes. `version` is unique across all buffers and
// all their states: two snapshots with the same version hold the same bytes.
struct VertexBytes {
    VertexBytes() = default;
    ~VertexBytes();
    VertexBytes(const VertexBytes&) = delete;
    VertexBytes& operator=(const VertexBytes&) = delete;

    std::uint8_t* bytes = nullptr;
    UINT length = 0;
    UINT offset = 0;  // where bytes[0] lies in the buffer (a copy of a range)
    std::uint64_t version = 0;
};

// Bytes held in all VertexBytes alive now: the buffers' own and every copy
// recorded frames keep (testing/d3d9_device_memory.h reports it).
std::uint64_t VertexBytesHeld();

class VertexBuffer final : public IDirect3DVertexBuffer9 {
public:
    // Null when the memory cannot be had.
    static VertexBuffer* Create(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

    ULONG AddRef() override;
    ULONG Release() override;
    // Any lock without D3DLOCK_READONLY counts as a write and gives the
    // bytes a new version.
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override;
    HRESULT Unlock() override;

    const std::uint8_t* bytes() const { return data_->bytes; }
    UINT length() const { return length_; }
    DWORD fvf() const { return fvf_; }
    DWORD usage() const { return usage_; }
    D3DPOOL pool() const { return pool_; }
    bool locked() const { return locked_; }
    std::uint64_t version() const { return data_->version; }

    // The bytes [first, first + count) as they are now, kept unchanged for
    // whoever holds them (in the result, they start at `first - offset`).
    // Null when a locked buffer's bytes cannot be copied (out of memory).
    std::shared_ptr<const VertexBytes> Snapshot(UINT first, UINT count);

private:
    VertexBuffer() = default;
    ~VertexBuffer();

    ULONG refs_ = 1;
    std::shared_ptr<VertexBytes> data_;
    // The bytes before the last copy: reused for the next copy once no
    // record holds them.
    std::shared_ptr<VertexBytes> previous_;
    // The last copy taken while the buffer is locked: a later draw of the
    // same lock whose bytes it holds unchanged shares it.
    std::shared_ptr<const VertexBytes> lockedCopy_;
    UINT length_ = 0;
    DWORD usage_ = 0;
    DWORD fvf_ = 0;
    D3DPOOL pool_ = D3DPOOL_DEFAULT;
    bool locked_ = false;
};

}  // namespace d3d9sw
