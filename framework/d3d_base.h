// CD3DBase: the application object. It owns one top-level window and one
// Direct3D device, runs the message loop (a frame whenever the queue is
// empty), and hands every window message and lifecycle point to virtual
// hooks that an application overrides.
//
// Contract of the hooks, in table order:
//   ~CD3DBase         releases the device, then the Direct3D object;
//   ReleaseDevice     the same, leaving both pointers null;
//   InitResources     makes the scene's resources on the current device;
//                     called once when Run starts and after every device
//                     re-creation in OnSize;
//   ReleaseResources  undoes InitResources;
//   Render            draws the scene, between BeginScene and EndScene;
//   HandleMessage     the window procedure of the object;
//   OnCreate          WM_CREATE; FALSE makes window creation fail;
//   OnDestroy         WM_DESTROY; posts the quit message;
//   OnSize            WM_SIZE; stores the size and, for a non-zero width,
//                     re-creates the device and the scene resources.
#pragma once

#include <d3d9.h>
#include <windows.h>

class CD3DBase {
public:
    CD3DBase();
    virtual ~CD3DBase();
    CD3DBase(const CD3DBase&) = delete;
    CD3DBase& operator=(const CD3DBase&) = delete;

    virtual void ReleaseDevice();
    virtual void InitResources();
    virtual void ReleaseResources();
    virtual void Render();
    virtual LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCreate(HWND hwnd, LPARAM lParam);
    virtual void OnDestroy(HWND hwnd);
    virtual void OnSize(HWND hwnd, WPARAM sizeType, int width, int height);

    // Registers the class, creates the window and the device, shows the
    // window and runs the loop until the window is closed.
    HRESULT Create(HINSTANCE hInstance);
    // The message loop; returns the wParam of WM_QUIT.
    int Run();
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HRESULT InitDirect3D(BOOL windowed, HWND hwnd);
    // Clear, scene, present; TRUE when the frame was presented.
    BOOL RenderFrame();

    BOOL m_bWindowed;
    HWND m_hWnd;
    IDirect3D9* m_pD3D;
    IDirect3DDevice9* m_pDevice;
    D3DPRESENT_PARAMETERS m_presentParams;
    int m_width;
    int m_height;
};

// The window's constants.
inline constexpr const char* kD3DBaseClassName = "D3DBase";
inline constexpr const char* kD3DBaseWindowTitle = "Quorvalene";
inline constexpr int kD3DBaseClientWidth = 320;
inline constexpr int kD3DBaseClientHeight = 240;
inline constexpr D3DCOLOR kD3DBaseClearColor = 0xFF0000FF;
