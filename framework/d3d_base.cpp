#include "d3d_base.h"

CD3DBase::CD3DBase()
    : m_bWindowed(TRUE),
      m_hWnd(nullptr),
      m_pD3D(nullptr),
      m_pDevice(nullptr),
      m_presentParams{},
      m_width(0),
      m_height(0),
      m_bTransformsLost(FALSE) {}

// The base's own release, by name: a derived class is already gone here.
CD3DBase::~CD3DBase() { CD3DBase::ReleaseDevice(); }

// The device always goes first: it holds a reference on the Direct3D object.
void CD3DBase::ReleaseDevice() {
    if (m_pDevice != nullptr) {
        m_pDevice->Release();
        m_pDevice = nullptr;
    }
    if (m_pD3D != nullptr) {
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
}

void CD3DBase::InitResources() {
    // After a failed re-creation there is no device until the next resize.
    if (m_pDevice == nullptr) return;
    SetDefaultRenderStates();
}

void CD3DBase::SetDefaultRenderStates() {
    m_pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_pDevice->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
}

void CD3DBase::ReleaseResources() {}

void CD3DBase::Render() {}

LRESULT CD3DBase::HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            return OnCreate(hwnd, lParam) ? 0 : -1;
        case WM_DESTROY:
            OnDestroy(hwnd);
            return 0;
        case WM_SIZE:
            OnSize(hwnd, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        default:
            return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

BOOL CD3DBase::OnCreate(HWND /*hwnd*/, LPARAM /*lParam*/) { return TRUE; }

void CD3DBase::OnDestroy(HWND /*hwnd*/) { PostQuitMessage(0); }

void CD3DBase::OnSize(HWND /*hwnd*/, WPARAM /*sizeType*/, int width, int height) {
    m_width = width;
    m_height = height;
    // A minimised window reports 0 x 0: keep the device as it is.
    if (width == 0) return;
    ReleaseDevice();
    ReleaseResources();
    InitDirect3D(m_bWindowed, m_hWnd);
    InitResources();
}

HRESULT CD3DBase::Create(HINSTANCE hInstance) {
    const HRESULT result = Open(hInstance);
    if (SUCCEEDED(result)) Run();
    UnregisterClassA(kD3DBaseClassName, hInstance);
    return result;
}

HRESULT CD3DBase::Open(HINSTANCE hInstance) {
    m_width = kD3DBaseClientWidth;
    m_height = kD3DBaseClientHeight;

    // No CS_DBLCLKS: the second press of a double click arrives as another
    // WM_LBUTTONDOWN.
    WNDCLASSA wc{};
    wc.style = 0;
    wc.lpfnWndProc = WindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = nullptr;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kD3DBaseClassName;
    if (RegisterClassA(&wc) == 0) return E_FAIL;

    HWND desktop = GetDesktopWindow();
    RECT rect;
    SetRect(&rect, 0, 0, kD3DBaseClientWidth, kD3DBaseClientHeight);
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    m_hWnd = CreateWindowExA(0, kD3DBaseClassName, kD3DBaseWindowTitle, WS_OVERLAPPEDWINDOW,
                             CW_USEDEFAULT, CW_USEDEFAULT, rect.right - rect.left,
                             rect.bottom - rect.top, desktop, nullptr, hInstance, this);
    if (m_hWnd == nullptr) return E_FAIL;

    const HRESULT created = InitDirect3D(TRUE, m_hWnd);
    if (FAILED(created)) return E_FAIL;
    ShowWindow(m_hWnd, SW_SHOWDEFAULT);
    UpdateWindow(m_hWnd);
    return created;
}

BOOL CD3DBase::RunOnce(int* exitCode) {
    MSG msg{};
    // Peek without removing, so the quit message is seen before it is
    // taken off the queue and the loop never blocks.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (msg.message == WM_QUIT) {
            *exitCode = static_cast<int>(msg.wParam);
            return FALSE;
        }
        GetMessageA(&msg, nullptr, 0, 0);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    RenderFrame();
    return TRUE;
}

int CD3DBase::Run() {
    InitResources();
    int exitCode = 0;
    while (RunOnce(&exitCode)) {
    }
    return exitCode;
}

LRESULT CALLBACK CD3DBase::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE && lParam != 0) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongA(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CD3DBase*>(GetWindowLongA(hwnd, GWL_USERDATA));
    if (self != nullptr) return self->HandleMessage(hwnd, msg, wParam, lParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
