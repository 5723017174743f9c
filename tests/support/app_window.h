// The window CD3DBase::Create makes for an application object, made the same
// way (class "D3DBase", the object as creation parameter, a 320 x 240 client
// area) but without the device or the loop, so a test can go on step by step.
#pragma once

#include <d3d_base.h>

namespace testsupport {

// Registers the class if it is not there yet, creates the window, stores its
// handle and the size in `app`; null when the window cannot be made.
HWND CreateAppWindow(CD3DBase& app);

// CreateAppWindow, then what Create does before its loop: the device, the
// first show (whose size notification re-creates it) and the loop's own
// InitResources. False when the window or the device cannot be made.
bool OpenAsCreateDoes(CD3DBase& app);

}  // namespace testsupport
