// What CreateDevice and Reset accept as presentation parameters.
#pragma once

#include <d3d9.h>
#include <win32_backend.h>

namespace d3d9sw {

// Checks presentation parameters and fills in what Direct3D fills in (a zero
// back-buffer side takes the window's client size, UNKNOWN the format of the
// display the window's backend shows it on, a count of 0 becomes 1). Returns
// D3D_OK or the error to report; on an error *params may be partly filled.
HRESULT ValidatePresentParameters(D3DPRESENT_PARAMETERS* params, HWND focusWindow);

// A display's format as a back-buffer format (X8R8G8B8 when unknown): what
// UNKNOWN above becomes, and the adapter's display mode.
D3DFORMAT DesktopFormat(const win32::DisplayInfo& display);

}  // namespace d3d9sw
