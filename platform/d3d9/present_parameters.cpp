/*
 * Vets a caller's presentation parameters in place and maps a display's pixel format to a
 * back-buffer format. Checks that need no filled-in value come first; the windowed branch then
 * replaces unknown or zero fields from the window's display and client area, and the format and
 * size limits run last, so they judge derived values as well as the caller's own.
 */
#include "present_parameters.h"

#include "surface.h"

#include <win32_backend.h>

namespace d3d9sw {
namespace {

constexpr UINT kMaxBackBuffers = 3;

// UNKNOWN is not in this set: a windowed request has it replaced before the test, while a
// full-screen request that leaves it is refused.
bool IsBackBufferFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5;
}

}  // namespace

D3DFORMAT DesktopFormat(const win32::DisplayInfo& display) {
    switch (display.format) {
        case win32::PixelFormat::R5G6B5:
            return D3DFMT_R5G6B5;
        case win32::PixelFormat::A8R8G8B8:
        case win32::PixelFormat::X8R8G8B8:
        case win32::PixelFormat::Unknown:
            // Desktops report no alpha; an unreadable format is taken as the
            // common 32-bit one.
            return D3DFMT_X8R8G8B8;
    }
    return D3DFMT_X8R8G8B8;
}

HRESULT ValidatePresentParameters(D3DPRESENT_PARAMETERS* params, HWND focusWindow) {
    if (params == nullptr) return D3DERR_INVALIDCALL;
    // The device window wins over the focus window; the choice is not written back to params.
    const HWND window = params->hDeviceWindow != nullptr ? params->hDeviceWindow : focusWindow;
    const win32::DisplayFace* display = win32::DisplayOf(window);
    if (display == nullptr) return D3DERR_INVALIDCALL;  // not a window (the desktop has no device)
    if (params->BackBufferCount > kMaxBackBuffers) return D3DERR_INVALIDCALL;
    if (params->MultiSampleType != D3DMULTISAMPLE_NONE || params->MultiSampleQuality != 0) {
        return D3DERR_INVALIDCALL;  // the device does not multisample
    }
    if (params->SwapEffect != D3DSWAPEFFECT_DISCARD && params->SwapEffect != D3DSWAPEFFECT_FLIP &&
        params->SwapEffect != D3DSWAPEFFECT_COPY) {
        return D3DERR_INVALIDCALL;
    }
    if (params->EnableAutoDepthStencil && params->AutoDepthStencilFormat != D3DFMT_D16) {
        return D3DERR_INVALIDCALL;  // 16-bit depth is the one depth format
    }
    // Compared as whole values, not tested as bit flags, so ONE and TWO combined (0x3) is refused.
    const UINT interval = params->PresentationInterval;
    const bool anyInterval = interval == D3DPRESENT_INTERVAL_DEFAULT ||
                             interval == D3DPRESENT_INTERVAL_ONE ||
                             interval == D3DPRESENT_INTERVAL_TWO ||
                             interval == D3DPRESENT_INTERVAL_THREE ||
                             interval == D3DPRESENT_INTERVAL_FOUR ||
                             interval == D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!anyInterval) return D3DERR_INVALIDCALL;

    if (params->Windowed) {
        if (params->FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
        // Intervals TWO to FOUR pass the test above but are accepted only in full screen.
        if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
            interval != D3DPRESENT_INTERVAL_IMMEDIATE) {
            return D3DERR_INVALIDCALL;
        }
        if (params->BackBufferFormat == D3DFMT_UNKNOWN) params->BackBufferFormat = DesktopFormat(display->Display());
        // A zero side takes the client area's; a client area of zero (a
        // minimised window) gives one pixel, so frames can still be made.
        int clientWidth = 0;
        int clientHeight = 0;
        win32::ClientSize(window, &clientWidth, &clientHeight);
        // Each side is filled on its own: 0x600 in an 800x500 client area becomes 800x600. The
        // result stays in params, so a later call with the same structure keeps that size instead
        // of following the window.
        if (params->BackBufferWidth == 0) params->BackBufferWidth = clientWidth > 0 ? clientWidth : 1;
        if (params->BackBufferHeight == 0) params->BackBufferHeight = clientHeight > 0 ? clientHeight : 1;
    } else if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (!IsBackBufferFormat(params->BackBufferFormat)) return D3DERR_INVALIDCALL;
    if (params->BackBufferWidth > kMaxSurfaceSide || params->BackBufferHeight > kMaxSurfaceSide) {
        return D3DERR_INVALIDCALL;
    }
    // Still 0 only if the caller passed 0; the upper limit was checked earlier.
    if (params->BackBufferCount == 0) params->BackBufferCount = 1;
    return D3D_OK;
}

}  // namespace d3d9sw
