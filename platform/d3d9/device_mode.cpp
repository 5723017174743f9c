#include "testing/d3d9_device_mode.h"

#include <cstdlib>
#include <cstring>

namespace d3d9sw {
namespace {

DeviceMode g_mode = DeviceMode::FromEnvironment;

}  // namespace

void SetDeviceMode(DeviceMode mode) { g_mode = mode; }

DeviceMode DeviceModeForNewDevices() {
    if (g_mode != DeviceMode::FromEnvironment) return g_mode;
    const char* eager = std::getenv("QUORVALENE_EAGER_DEVICE");
    return eager != nullptr && std::strcmp(eager, "1") == 0 ? DeviceMode::Eager : DeviceMode::Deferred;
}

}  // namespace d3d9sw
