// The one place where the device's two ways of working part
// (switches/d3d9_device_mode.h). The device validates every call, owns the
// buffers and talks to the window; a FrameRunner decides when clears and
// draws reach the buffers and what the window is told at Present:
//   - eager: each clear and draw runs as it is called, every frame is sent
//     whole;
//   - deferred: clears and draws are kept (frame_record.h) and run at
//     Present, only where the buffers differ from them, and the window is
//     sent only what changed (frame_cache.h).
#pragma once

#include "frame_record.h"
#include "vertex_buffer.h"

#include "switches/d3d9_device_mode.h"
#include <raster.h>
#include <win32_backend.h>

#include <cstddef>
#include <memory>

namespace d3d9sw {

// The device's buffers as the rasterizer draws into them.
struct FrameTargets {
    raster::ColorTarget color;
    raster::DepthTarget depth;  // pixels null: no depth buffer
};

// Where a present goes, as the device sees it.
struct PresentTarget {
    HWND window = nullptr;
    win32::DisplayFace* display = nullptr;
    // The backend still holds the surface presented last (the headless one
    // keeps them, so buffers swap); such a backend gets every frame.
    bool backendKeepsFrames = false;
    // Nothing but this device's last present has been shown in the window since.
    bool windowShowsLastPresent = false;
};

// The memory a device keeps between frames (testing/d3d9_device_memory.h).
struct KeptRecords {
    std::size_t pooled = 0;      // frame records kept for reuse
    std::size_t opCapacity = 0;  // room for ops in all of them together
};

class FrameRunner {
public:
    virtual ~FrameRunner() = default;

    // A validated clear, cut to the viewport.
    virtual void Clear(ClearOp op, const FrameTargets& targets) = 0;
    // A validated draw of bytes [first, first + count) of `vb`; `call` has
    // everything but its vertices. E_OUTOFMEMORY when the bytes cannot be kept.
    virtual HRESULT Draw(const raster::DrawCall& call, VertexBuffer& vb, UINT first, UINT count,
                         const FrameTargets& targets) = 0;

    // A valid present ends the frame. False: the window gets nothing (it is
    // hidden). True: the back buffer holds the frame, and `damage` says
    // where it may differ from what the window shows.
    virtual bool EndFrame(const FrameTargets& targets, const PresentTarget& to, win32::FrameDamage* damage) = 0;
    // A present that fails before the window gets the frame still ends it:
    // its clears and draws land in the buffers, as they do on the eager device.
    virtual void EndFailedFrame(const FrameTargets& targets) = 0;
    // After EndFrame returned true: the window took the frame, or refused it.
    virtual void FrameShown() = 0;
    virtual void FrameRefused() = 0;
    // Or the frame was held back for its refresh and not sent: the window
    // shows what it showed before, and the back buffer keeps the frame for
    // the next one to build on.
    virtual void FrameHeld() = 0;

    // What happened to the buffers. The back buffer and the spare traded places:
    virtual void BackSwappedWithSpare() = 0;
    // The back buffer became the spare; the new back buffer is zeroed:
    virtual void BackMadeFresh() = 0;
    virtual void SpareDropped() = 0;
    // New back and depth buffers (creation, Reset): every frame is forgotten.
    virtual void BuffersMadeAnew(bool hasDepth) = 0;

    // True right after a frame that changed nothing, when the buffer has
    // been written since its memory was last given back: the device may
    // give it back now (Surface::GiveBackPages) and then says so. Only the
    // deferred device, which can run the frame a buffer held again, does.
    virtual bool DepthIdle() const { return false; }
    virtual void DepthGivenBack() {}
    virtual bool BackIdle() const { return false; }
    virtual void BackGivenBack() {}
    // After EndFrame: the back buffer holds the frame only inside the
    // damage; CompleteBack makes it hold all of it.
    virtual bool BackPartial() const { return false; }
    virtual void CompleteBack(const FrameTargets& /*targets*/) {}

    virtual KeptRecords Kept() const = 0;
};

std::unique_ptr<FrameRunner> MakeEagerFrames();      // eager_frames.cpp
std::unique_ptr<FrameRunner> MakeDeferredFrames();  // deferred_frames.cpp
// The one for `mode` (device_mode.cpp).
std::unique_ptr<FrameRunner> MakeFrameRunner(DeviceMode mode);

}  // namespace d3d9sw
