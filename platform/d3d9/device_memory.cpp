/*
 * Lets tests read how much memory a device keeps, by casting the interface back to the software
 * device and copying its figures out; a null pointer or a device of another class reads as empty
 * or zero.
 */
#include "testing/d3d9_device_memory.h"

#include "device.h"
#include "vertex_buffer.h"

namespace d3d9testing {

KeptRecords RecordsKeptBy(IDirect3DDevice9* device) {
    const auto* sw = dynamic_cast<const d3d9sw::Device*>(device);
    if (sw == nullptr) return {};
    const d3d9sw::KeptRecords kept = sw->Kept();
    return KeptRecords{kept.pooled, kept.opCapacity};
}

std::size_t DepthResidentBytes(IDirect3DDevice9* device) {
    const auto* sw = dynamic_cast<const d3d9sw::Device*>(device);
    return sw != nullptr ? sw->DepthResidentBytes() : 0;
}

std::size_t BackResidentBytes(IDirect3DDevice9* device) {
    const auto* sw = dynamic_cast<const d3d9sw::Device*>(device);
    return sw != nullptr ? sw->BackResidentBytes() : 0;
}

std::uint64_t VertexBytesHeld() { return d3d9sw::VertexBytesHeld(); }

}  // namespace d3d9testing
