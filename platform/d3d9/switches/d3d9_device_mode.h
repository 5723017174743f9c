// How the software device works, for the measuring programs and tests; the program never
// sets it. Deferred (the default) records each frame and at Present draws
// and sends only what changed; Eager runs every call at once and presents
// whole frames. Both give the same pixels in every presented frame. The
// program's twin quorvalene-eager (harness/eager_program.cpp) sets
// Eager before main, so benchmarks and tests can run the program both ways.
#pragma once

namespace d3d9sw {

enum class DeviceMode { Deferred, Eager };

// For devices made (CreateDevice) from now on.
void SetDeviceMode(DeviceMode mode);
// What a device made now gets.
DeviceMode DeviceModeForNewDevices();

}  // namespace d3d9sw
