// How the software device works, for tests and benchmarks; the program never
// sets it. Deferred (the default) records each frame and at Present draws
// and sends only what changed; Eager runs every call at once and presents
// whole frames. Both give the same pixels in every presented frame. The
// environment variable QUORVALENE_EAGER_DEVICE=1 makes eager the default,
// so a benchmark can measure the program itself both ways.
#pragma once

namespace d3d9sw {

enum class DeviceMode { FromEnvironment, Eager, Deferred };

// For devices made (CreateDevice) from now on.
void SetDeviceMode(DeviceMode mode);
// What a device made now gets: Eager or Deferred.
DeviceMode DeviceModeForNewDevices();

}  // namespace d3d9sw
