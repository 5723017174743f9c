// The device side of CD3DBase: creation with its fallback chain, one frame,
// and the reset after a failed present.
#include "d3d_base.h"

namespace {

// Tried in order; the first that works is kept.
struct DeviceChoice {
    D3DDEVTYPE type;
    DWORD behavior;
};
constexpr DeviceChoice kDeviceChoices[] = {
    {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING},
    {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    {D3DDEVTYPE_REF, D3DCREATE_HARDWARE_VERTEXPROCESSING},
};

}  // namespace

HRESULT CD3DBase::InitDirect3D(BOOL windowed, HWND hwnd) {
    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (m_pD3D == nullptr) return E_FAIL;
    m_bWindowed = windowed;

    // When the desktop's mode cannot be read, take the common 32-bit format.
    D3DDISPLAYMODE mode{};
    if (FAILED(m_pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)) ||
        mode.Format == D3DFMT_UNKNOWN) {
        mode.Format = D3DFMT_X8R8G8B8;
    }

    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = static_cast<UINT>(m_width);
    params.BackBufferHeight = static_cast<UINT>(m_height);
    // Windowed, the back buffer takes the desktop's format; full screen would
    // take a 16-bit mode of its own (never asked for: the window is always
    // windowed).
    params.BackBufferFormat = windowed ? mode.Format : D3DFMT_R5G6B5;
    params.BackBufferCount = 0;
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.MultiSampleQuality = 0;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = nullptr;
    params.Windowed = windowed;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    params.Flags = 0;
    params.FullScreen_RefreshRateInHz = 0;
    params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    m_presentParams = params;

    for (const DeviceChoice& choice : kDeviceChoices) {
        const HRESULT hr = m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, choice.type, hwnd,
                                                choice.behavior, &params, &m_pDevice);
        if (SUCCEEDED(hr)) {
            // A new device starts with identity transforms: nothing it could
            // pick through matches a picture until a frame has been drawn.
            m_bTransformsLost = TRUE;
            return hr;
        }
    }
    return E_FAIL;
}

BOOL CD3DBase::RenderFrame() {
    if (m_pDevice == nullptr) {
        // Nothing can be drawn until a size notification makes a device
        // again: wait for the next message instead of spinning a core.
        WaitMessage();
        return FALSE;
    }
    if (FAILED(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kD3DBaseClearColor,
                                1.0f, 0))) {
        return FALSE;
    }
    if (FAILED(m_pDevice->BeginScene())) return FALSE;
    Render();
    m_bTransformsLost = FALSE;
    m_pDevice->EndScene();
    if (SUCCEEDED(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr))) return TRUE;
    // The screen keeps the last presented frame while the reset takes the
    // transforms it was drawn with.
    m_pDevice->Reset(&m_presentParams);
    m_bTransformsLost = TRUE;
    return FALSE;
}
