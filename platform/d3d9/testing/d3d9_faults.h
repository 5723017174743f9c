// Failure injection and call records for the software Direct3D 9 device, so
// tests can walk every failure path of the code above it: device creation
// failing for chosen device types, Clear/BeginScene/Present failing for a
// while, allocations failing. Not part of Direct3D: only tests, tools,
// benchmarks and fuzz targets see this folder, and with no plan set every
// call behaves normally.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace d3d9fault {

enum class Op {
    Direct3DCreate9,
    GetAdapterDisplayMode,
    CreateDevice,
    Reset,
    Present,
    Clear,
    BeginScene,
    EndScene,
    DrawPrimitive,
    CreateVertexBuffer,
    Lock,
    Allocation,  // any memory the device layer allocates (objects, surfaces, buffers)
    Count
};

// After `skip` further calls of `op` succeed, the next `count` fail. Only
// calls that pass the call's own checks count (a Clear with bad flags fails
// for them, uncounted): the failure stands for the work failing.
void FailCalls(Op op, int count, int skip = 0);
// CreateDevice fails for this device type with this vertex-processing flag
// until Clear().
void FailCreateDevice(D3DDEVTYPE type, DWORD vertexProcessingFlag);
// Forgets every plan, counter and record.
void Clear();

// Calls of `op` since the last Clear() that passed their own checks, failed
// or not.
std::uint64_t Calls(Op op);

struct CreateDeviceAttempt {
    D3DDEVTYPE type;
    DWORD behaviorFlags;
    D3DPRESENT_PARAMETERS params;  // as passed in
    HRESULT result;
};
const std::vector<CreateDeviceAttempt>& CreateDeviceAttempts();
// The parameters of every Reset call, in order.
const std::vector<D3DPRESENT_PARAMETERS>& ResetCalls();

// Objects alive right now (Direct3D objects, devices, vertex buffers).
struct LiveCounts {
    int direct3d = 0;
    int devices = 0;
    int vertexBuffers = 0;
};
LiveCounts Live();

}  // namespace d3d9fault
