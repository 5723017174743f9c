// The software Direct3D 9 device: state, validation and presentation. The
// drawing itself is raster::Draw and friends.
//
// Record, then execute. Every Get* answers from the state at once, but
// clears and draws are only recorded (with the state each one sees and its
// vertex bytes as they were) and run at Present, the one place the back
// buffer's pixels are needed. There the frame is compared with the frames
// the buffers already hold: a frame equal to one of them costs no clear and
// no draw, a changed one is run only inside the rectangle where the two
// differ (the damage), and the window is sent only that rectangle. A hidden
// window gets nothing until it is shown. With the swap effect DISCARD what a
// back buffer holds after a present is the device's choice, so keeping it is
// allowed. An eager device (d3d9_device_mode.h) runs every call at once and
// presents whole frames: the reference the deferred one is tested against.
//
// The device validates and keeps state; the choice between the two is one
// object, its FrameRunner (frame_runner.h). Presentation parameters are checked
// in present_parameters.h, and which device each window shows is kept in
// window_table.h.
//
// When a paced Present returns (platform/pacing/: present_pacing.h has the
// rule, present_gate.h applies it for the device): a change after a quiet spell is sent at once, and the
// present then sleeps until the program should draw for the next refresh; a
// sooner one is held until then, and input by then returns without sending,
// so the frame drawn from it takes the held one's place; an
// unchanged frame takes no refresh and waits for the window's next event
// (DisplayFace::WaitForInput: not at all while a message is queued), a hidden
// window's with no timer; a failed present
// takes its refresh; D3DPRESENT_INTERVAL_IMMEDIATE never waits. Once the
// program has been idle a moment (PresentGate::IdleWork) the deferred device
// gives its depth buffer's memory back to the system, and its back buffer's
// when the window keeps the picture (DisplayFace::CompletesPartialFrames);
// the frames they held are run again wherever they are needed.
#pragma once

#include "frame_runner.h"
#include "surface.h"

#include <d3d9.h>
#include <present_gate.h>
#include <raster.h>
#include <win32_backend.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace d3d9sw {

class Direct3D;

class Device final : public IDirect3DDevice9 {
public:
    // `checked` has passed ValidatePresentParameters. On success *out holds
    // the new device.
    static HRESULT Create(Direct3D* parent, HWND focusWindow, DWORD behaviorFlags,
                          const D3DPRESENT_PARAMETERS& checked, Device** out);

    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** vertexBuffer,
                               HANDLE* sharedHandle) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex,
                          UINT primitiveCount) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData,
                            UINT offsetInBytes, UINT stride) override;

    // The memory the device keeps between frames (testing/d3d9_device_memory.h).
    KeptRecords Kept() const { return frames_->Kept(); }
    // Bytes of the depth buffer resident now (testing/d3d9_device_memory.h).
    std::size_t DepthResidentBytes() const { return depth_ != nullptr ? depth_->ResidentBytes() : 0; }
    std::size_t BackResidentBytes() const { return back_ != nullptr ? back_->ResidentBytes() : 0; }

private:
    Device() = default;
    ~Device();

    // Makes the buffers for validated parameters; on failure nothing changes.
    HRESULT MakeBuffers(const D3DPRESENT_PARAMETERS& params);
    // The window frames go to: the device window, else the focus window.
    HWND PresentWindow(const D3DPRESENT_PARAMETERS& params) const {
        return params.hDeviceWindow != nullptr ? params.hDeviceWindow : focusWindow_;
    }
    void ResetStates();
    FrameTargets Targets() const;
    void SwapBackBuffer();
    // After a frame that changed nothing: the buffers' memory goes back.
    void GiveBackIdleBuffers(const win32::DisplayFace* display);
    bool HasIdleBuffers(const win32::DisplayFace* display) const;
    bool DepthMayGoBack() const;
    bool BackMayGoBack(const win32::DisplayFace* display) const;
    // Present without its wait: hands the back buffer to the gate's window
    // through the gate (which may hold it for its refresh).
    HRESULT ShowBackBuffer(const RECT* sourceRect, const RECT* destRect, pacing::PresentGate& gate);
    // Where each transform lives in transforms_.
    enum TransformSlot : int {
        kViewSlot = 0,
        kProjectionSlot = 1,
        kFirstTextureSlot = 2,                        // eight texture matrices
        kFirstWorldSlot = kFirstTextureSlot + 8,      // 256 world matrices
        kTransformSlotCount = kFirstWorldSlot + 256,
    };
    // The slot of a transform state; -1 for a state the device does not keep.
    static int SlotOf(D3DTRANSFORMSTATETYPE state);

    ULONG refs_ = 1;
    Direct3D* parent_ = nullptr;
    HWND focusWindow_ = nullptr;
    DWORD behaviorFlags_ = 0;
    D3DPRESENT_PARAMETERS params_{};

    std::shared_ptr<Surface> back_;
    std::shared_ptr<Surface> spare_;  // last presented; reused once nobody else holds it
    std::shared_ptr<Surface> depth_;
    // What is known of the depth buffer as a whole (lets a clear to the value
    // already there write nothing).
    mutable raster::DepthSummary depthSummary_;

    std::array<D3DMATRIX, kTransformSlotCount> transforms_{};
    std::array<DWORD, 256> renderStates_{};
    D3DVIEWPORT9 viewport_{};
    DWORD fvf_ = 0;
    IDirect3DVertexBuffer9* stream_ = nullptr;  // owned reference
    UINT streamOffset_ = 0;
    UINT streamStride_ = 0;
    bool inScene_ = false;

    std::unique_ptr<FrameRunner> frames_;  // eager or deferred
    std::uint64_t presents_ = 0;         // successful presents, to tell the window's frames apart
    std::int64_t refreshPeriodNs_ = pacing::RefreshPeriodNs(pacing::kFallbackRefreshHz);
};

}  // namespace d3d9sw
