#include "switches/d3d9_device_mode.h"

#include "frame_runner.h"

namespace d3d9sw {
namespace {

// Constant-initialised, so a setter that runs before main is safe.
DeviceMode g_mode = DeviceMode::Deferred;

}  // namespace

void SetDeviceMode(DeviceMode mode) { g_mode = mode; }

DeviceMode DeviceModeForNewDevices() { return g_mode; }

std::unique_ptr<FrameRunner> MakeFrameRunner(DeviceMode mode) {
    return mode == DeviceMode::Eager ? MakeEagerFrames() : MakeDeferredFrames();
}

}  // namespace d3d9sw
