// What the software device tells the program around it beyond its HRESULTs:
// buffers it could not make for a size (the memory left is too small), so
// that a program whose window then shows nothing can say why. The device
// itself still only fails the call, as Direct3D does.
#pragma once

namespace d3d9sw {

// Called on the device's thread each time a device's buffers for a
// `width` x `height` back buffer could not be made (CreateDevice or Reset);
// null: nobody listens (the default).
using BuffersRefusedObserver = void (*)(unsigned width, unsigned height);
void SetBuffersRefusedObserver(BuffersRefusedObserver observer);

}  // namespace d3d9sw
