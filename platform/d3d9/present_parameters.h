// What CreateDevice and Reset accept as presentation parameters.
#pragma once

#include <d3d9.h>

namespace d3d9sw {

// Checks presentation parameters and fills in what Direct3D fills in (a zero
// back-buffer side takes the window's client size, UNKNOWN the format of the
// display the window's backend shows it on, a count of 0 becomes 1). Returns
// D3D_OK or the error to report; on an error *params may be partly filled.
HRESULT ValidatePresentParameters(D3DPRESENT_PARAMETERS* params, HWND focusWindow);

}  // namespace d3d9sw
