// A vertex buffer of the software device. Its bytes live in ordinary memory,
// so it outlives the device that made it and survives a Reset.
#pragma once

#include <d3d9.h>

#include <cstdint>

namespace d3d9sw {

class VertexBuffer final : public IDirect3DVertexBuffer9 {
public:
    // Null when the memory cannot be had.
    static VertexBuffer* Create(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override;
    HRESULT Unlock() override;

    const std::uint8_t* bytes() const { return bytes_; }
    UINT length() const { return length_; }
    DWORD fvf() const { return fvf_; }
    DWORD usage() const { return usage_; }
    D3DPOOL pool() const { return pool_; }
    bool locked() const { return locked_; }

private:
    VertexBuffer() = default;
    ~VertexBuffer();

    ULONG refs_ = 1;
    std::uint8_t* bytes_ = nullptr;
    UINT length_ = 0;
    DWORD usage_ = 0;
    DWORD fvf_ = 0;
    D3DPOOL pool_ = D3DPOOL_DEFAULT;
    bool locked_ = false;
};

}  // namespace d3d9sw
