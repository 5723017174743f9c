/*
 * Builds the application's window and start-up state by hand, in the order the object needs: size
 * fields and window first, then the device, the first show and the resources.
 */
#include "support/app_window.h"

namespace testsupport {

HWND CreateAppWindow(CD3DBase& app) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CD3DBase::WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kD3DBaseClassName;
    RegisterClassA(&wc);  // already there for a second application
    RECT rect;
    SetRect(&rect, 0, 0, kD3DBaseClientWidth, kD3DBaseClientHeight);
    // Grows the rectangle by the frame, which can make left and top negative, so the window size
    // is taken from differences.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    app.m_width = kD3DBaseClientWidth;
    app.m_height = kD3DBaseClientHeight;
    app.m_hWnd = CreateWindowExA(0, kD3DBaseClassName, kD3DBaseWindowTitle, WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, CW_USEDEFAULT, rect.right - rect.left,
                                 rect.bottom - rect.top, GetDesktopWindow(), nullptr, wc.hInstance, &app);
    return app.m_hWnd;
}

bool OpenAsCreateDoes(CD3DBase& app) {
    if (CreateAppWindow(app) == nullptr) return false;
    if (FAILED(app.InitDirect3D(TRUE, app.m_hWnd))) return false;
    ShowWindow(app.m_hWnd, SW_SHOWDEFAULT);
    app.InitResources();
    // Checked again because showing the window re-creates the device, which can fail after
    // InitDirect3D succeeded.
    return app.m_pDevice != nullptr;
}

}  // namespace testsupport
