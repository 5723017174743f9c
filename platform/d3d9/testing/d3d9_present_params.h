// The presentation parameters tests, benchmarks and fuzz targets make their
// devices with: windowed, discard, a 16-bit depth buffer. The program builds
// its own in the framework.
#pragma once

#include <d3d9.h>

namespace d3d9testing {

// A zero side takes the window's client size; D3DFMT_UNKNOWN the desktop's.
inline D3DPRESENT_PARAMETERS WindowedParams(UINT width = 320, UINT height = 240,
                                            D3DFORMAT format = D3DFMT_X8R8G8B8,
                                            UINT interval = D3DPRESENT_INTERVAL_DEFAULT,
                                            HWND deviceWindow = nullptr) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = format;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = deviceWindow;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    p.PresentationInterval = interval;
    return p;
}

}  // namespace d3d9testing
