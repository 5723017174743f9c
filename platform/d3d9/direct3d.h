// The Direct3D object: one adapter (the desktop the window layer reports),
// serving HAL and REF devices alike with the software device.
#pragma once

#include <win32_backend.h>

#include <d3d9.h>

namespace d3d9sw {

class Direct3D final : public IDirect3D9 {
public:
    static Direct3D* Create();

    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                         DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice9** device) override;

private:
    Direct3D() = default;
    ~Direct3D();
    ULONG refs_ = 1;
};

}  // namespace d3d9sw
