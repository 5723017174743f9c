/*
 * Answers queries about the single adapter and creates devices on it. Direct3DCreate9 hands out an
 * object that already holds one reference and deletes itself when the last is released.
 * CreateDevice checks its arguments, has a copy of the parameters validated, asks the fault points
 * and only then builds a Device. Live objects and device attempts are reported to d3d9fault along
 * the way.
 */
#include "direct3d.h"

#include "device.h"
#include "present_parameters.h"

#include "fault_points.h"
#include <win32_backend.h>

#include <new>

namespace d3d9sw {

Direct3D* Direct3D::Create() {
    if (d3d9fault::ShouldFail(d3d9fault::Op::Allocation)) return nullptr;
    auto* d3d = new (std::nothrow) Direct3D;
    // Pairs with the -1 in the destructor, so an allocation that failed must not be counted.
    if (d3d != nullptr) d3d9fault::CountLive(&d3d9fault::LiveCounts::direct3d, +1);
    return d3d;
}

Direct3D::~Direct3D() { d3d9fault::CountLive(&d3d9fault::LiveCounts::direct3d, -1); }

ULONG Direct3D::AddRef() { return ++refs_; }

ULONG Direct3D::Release() {
    // The count is kept in a local because refs_ no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

UINT Direct3D::GetAdapterCount() { return 1; }

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (mode == nullptr || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
    if (d3d9fault::ShouldFail(d3d9fault::Op::GetAdapterDisplayMode)) return D3DERR_NOTAVAILABLE;
    // The adapter's mode belongs to no window: it is the installed backend's
    // display, and there is none to read before a backend is installed.
    const win32::DisplayFace* installed = win32::InstalledDisplay();
    if (installed == nullptr) return D3DERR_NOTAVAILABLE;
    const win32::DisplayInfo display = installed->Display();
    // The fields are unsigned: a size of -1 would wrap to 4294967295, so anything below 1 is
    // reported as 0.
    mode->Width = display.width > 0 ? static_cast<UINT>(display.width) : 0;
    mode->Height = display.height > 0 ? static_cast<UINT>(display.height) : 0;
    mode->RefreshRate = display.refreshHz > 0 ? static_cast<UINT>(display.refreshHz) : 0;
    mode->Format = DesktopFormat(display);
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                               DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                               IDirect3DDevice9** device) {
    // Holds the caller's parameters as they came in, before validation can alter them. Each return
    // goes through finish, which adds the result and records the attempt, refused ones included.
    d3d9fault::CreateDeviceAttempt attempt{deviceType, behaviorFlags, {}, D3D_OK};
    if (params != nullptr) attempt.params = *params;
    auto finish = [&](HRESULT hr) {
        attempt.result = hr;
        d3d9fault::RecordCreateDevice(attempt);
        return hr;
    };

    if (device == nullptr) return finish(D3DERR_INVALIDCALL);
    *device = nullptr;
    if (params == nullptr || adapter != D3DADAPTER_DEFAULT) return finish(D3DERR_INVALIDCALL);
    if (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF) {
        return finish(D3DERR_NOTAVAILABLE);  // no pluggable software device is registered
    }
    const DWORD vertexProcessing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                                    D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                    D3DCREATE_MIXED_VERTEXPROCESSING);
    // The masked bits must equal one flag: software with hardware gives 0x20 | 0x40 = 0x60, which
    // matches none of the three, and neither does 0.
    if (vertexProcessing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        vertexProcessing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vertexProcessing != D3DCREATE_MIXED_VERTEXPROCESSING) {
        return finish(D3DERR_INVALIDCALL);  // exactly one kind must be named
    }
    // Validation may rewrite what it is given, so it gets a copy; on failure the caller's params
    // stay untouched and *device stays null.
    D3DPRESENT_PARAMETERS checked = *params;
    if (const HRESULT hr = ValidatePresentParameters(&checked, focusWindow); FAILED(hr)) return finish(hr);
    if (d3d9fault::CreateDeviceBlocked(deviceType, behaviorFlags) ||
        d3d9fault::ShouldFail(d3d9fault::Op::CreateDevice)) {
        return finish(D3DERR_NOTAVAILABLE);
    }

    Device* created = nullptr;
    const HRESULT hr = Device::Create(this, focusWindow, behaviorFlags, checked, &created);
    if (FAILED(hr)) return finish(hr);
    *params = checked;  // Direct3D reports the sizes and format it chose
    *device = created;
    return finish(hr);
}

}  // namespace d3d9sw

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    if (d3d9fault::ShouldFail(d3d9fault::Op::Direct3DCreate9)) return nullptr;
    return d3d9sw::Direct3D::Create();
}
