#include "main_frame.h"

#include <new>

CMainFrame::CMainFrame()
    : m_lastMouseX(0),
      m_lastMouseY(0),
      m_distance(-2.0f),
      m_bDragging(FALSE),
      m_eye(0.5f, 1.0f, -2.0f),
      m_lookAt(0.5f, 0.0f, 0.0f),
      m_up(0.0f, 1.0f, 0.0f),
      m_angle(0.0f),
      m_pRectangle(nullptr) {}

CMainFrame::~CMainFrame() { ReleaseResources(); }

void CMainFrame::InitResources() {
    // A size notification before the loop starts has already made one.
    ReleaseResources();
    if (m_pDevice == nullptr) return;

    m_pRectangle = new (std::nothrow) CPrimitiveRectangle;
    if (m_pRectangle == nullptr) return;
    // A buffer that cannot be made leaves a square with no vertices:
    // nothing is drawn and clicks do nothing.
    m_pRectangle->CreateBuffer(m_pDevice);
    m_pRectangle->SetBounds(0.0f, 1.0f, 1.0f, 0.0f);
    SetDefaultRenderStates();  // the base's two states; its hook is not called
}

void CMainFrame::ReleaseResources() {
    // A default-pool buffer must be released before the device can be reset. The null lets the
    // destructor repeat this call.
    if (m_pRectangle != nullptr) {
        delete m_pRectangle;
        m_pRectangle = nullptr;
    }
}

void CMainFrame::Render() {
    if (m_pDevice == nullptr) return;
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &m_eye, &m_lookAt, &m_up);
    m_pDevice->SetTransform(D3DTS_VIEW, &view);

    // 0 / 0 while minimised: the projection is then NaN and nothing is drawn.
    const float aspect = static_cast<float>(m_width) / static_cast<float>(m_height);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, kFieldOfView, aspect, kNearPlane, kFarPlane);
    m_pDevice->SetTransform(D3DTS_PROJECTION, &projection);

    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Dragging can take the eye below the plane, so both faces must be drawn.
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (m_pRectangle != nullptr) m_pRectangle->Draw(m_pDevice);
    m_pDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
}

LRESULT CMainFrame::HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Signed, because a captured drag can go left of or above the client area.
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (msg) {
        case WM_CREATE:
            return OnCreate(hwnd, lParam) ? 0 : -1;
        case WM_DESTROY:
            OnDestroy(hwnd);
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(x, y);
            return 0;
        case WM_LBUTTONDOWN:
            OnLButtonDown(x, y);
            return 0;
        case WM_RBUTTONDOWN:
            OnRButtonDown(hwnd, x, y);
            return 0;
        case WM_RBUTTONUP:
            OnRButtonUp();
            return 0;
        case WM_MOUSEWHEEL:
            OnMouseWheel(wParam);
            return 0;
        case WM_CAPTURECHANGED:
            OnCaptureChanged();
            return 0;
        default:
            return CD3DBase::HandleMessage(hwnd, msg, wParam, lParam);
    }
}
