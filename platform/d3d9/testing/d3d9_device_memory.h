// What the software device keeps in memory between frames, for tests that
// check it stays bounded. Not part of Direct3D: only tests, tools,
// benchmarks and fuzz targets see this folder.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <cstdint>

namespace d3d9testing {

struct KeptRecords {
    std::size_t pooled = 0;      // frame records kept for reuse
    std::size_t opCapacity = 0;  // room for clears and draws in all of them
};
// Zeros for a null or foreign device.
KeptRecords RecordsKeptBy(IDirect3DDevice9* device);

// Bytes of the device's depth buffer the system holds now; 0 for a null or
// foreign device or one without a depth buffer.
std::size_t DepthResidentBytes(IDirect3DDevice9* device);
// The same for its back buffer.
std::size_t BackResidentBytes(IDirect3DDevice9* device);

// Bytes of vertex data alive now: every buffer's own and every copy a
// recorded draw or a lock keeps.
std::uint64_t VertexBytesHeld();

}  // namespace d3d9testing
