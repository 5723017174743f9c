// Linked into quorvalene-eager, the program built a second time for the
// tests and benchmarks that compare its two devices from outside: the same
// entry and code, with every device it makes running each call at once and
// presenting whole frames. The program itself has no way to ask for this.
#include <d3d9_device_mode.h>

namespace {

// Runs before main: the mode is a plain value, set before any device exists.
const bool kEagerDevices = (d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Eager), true);

}  // namespace
