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

    // Open, then Run until the window is closed (the exit code is not
    // kept), then UnregisterClassA, always. Returns what Open returned.
    HRESULT Create(HINSTANCE hInstance);
    // Everything before the loop: sets the size to 320 x 240, registers the
    // class, creates the window with this object as its creation parameter,
    // makes the device (InitDirect3D) and, when that worked, shows and
    // updates the window. Returns InitDirect3D's HRESULT when all of it
    // worked, else E_FAIL (a window without a device stays, hidden). Never
    // unregisters the class: that is the caller's last step.
    HRESULT Open(HINSTANCE hInstance);
    // One pass of the loop: dispatches every waiting message, then renders
    // one frame. On WM_QUIT it stops at once, stores the quit code in
    // *exitCode, leaves the message on the queue and returns FALSE; else
    // TRUE.
    BOOL RunOnce(int* exitCode);
    // The message loop: InitResources once, then RunOnce until it returns
    // FALSE; returns the wParam of WM_QUIT.
    int Run();
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HRESULT InitDirect3D(BOOL windowed, HWND hwnd);
    // The two render states the default InitResources sets (depth test on,
    // white ambient light), for a derived InitResources that sets them
    // without calling the base hook. Needs a device.
    void SetDefaultRenderStates();
    // Clear, scene, present; TRUE when the frame was presented. A failed
    // present resets the device, which puts its transforms back to identity.
    BOOL RenderFrame();

    BOOL m_bWindowed;
    HWND m_hWnd;
    IDirect3D9* m_pD3D;
    IDirect3DDevice9* m_pDevice;
    D3DPRESENT_PARAMETERS m_presentParams;
    int m_width;
    int m_height;
    // TRUE from the creation or a reset of the device until a frame has run
    // Render again:
    // the device's transforms are then not those of the picture on screen,
    // so nothing may be picked through them.
    BOOL m_bTransformsLost;
};

// The window's constants.
inline constexpr const char* kD3DBaseClassName = "D3DBase";
inline constexpr const char* kD3DBaseWindowTitle = "Quorvalene";
inline constexpr int kD3DBaseClientWidth = 320;
inline constexpr int kD3DBaseClientHeight = 240;
inline constexpr D3DCOLOR kD3DBaseClearColor = 0xFF0000FF;
