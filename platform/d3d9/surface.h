// Pixel storage of the software device: back buffers and depth buffers.
// Rows start 64-byte aligned so clears can use full-width streaming stores.
#pragma once

#include <d3d9.h>
#include <d3d9_limits.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace d3d9sw {

// What one process may hold in surfaces and vertex buffers at once; with
// kMaxSurfaceSide (d3d9_limits.h), requests beyond it are refused with an
// error code instead of ending in an out-of-memory kill.
constexpr std::size_t kVideoMemoryBytes = std::size_t{1} << 30;

class Surface {
public:
    // Null when the size is zero or too large, the budget is spent or the
    // allocation fails.
    static std::shared_ptr<Surface> Create(UINT width, UINT height, D3DFORMAT format);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    std::uint8_t* pixels() const { return pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t pitch() const { return pitch_; }
    D3DFORMAT format() const { return format_; }

    // Gives the pixels' memory back to the system, keeping the surface: it
    // reads as zeros from then on and takes pages again as it is written.
    // False (nothing changes) for a surface too small to have pages of its own.
    bool GiveBackPages();
    bool CanGiveBackPages() const;
    // Bytes of its pixels' memory the system holds for it now (all of them
    // for a surface too small to have pages of its own).
    std::size_t ResidentBytes() const;

private:
    Surface() = default;
    void* storage_ = nullptr;  // the allocation; pixels_ is its first aligned byte
    std::uint8_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::size_t pitch_ = 0;
    std::size_t bytes_ = 0;
    D3DFORMAT format_ = D3DFMT_UNKNOWN;
};

int BytesPerPixel(D3DFORMAT format);  // 0 for formats the device cannot hold

// Reserves or returns bytes of the process-wide budget.
bool ReserveVideoMemory(std::size_t bytes);
void ReturnVideoMemory(std::size_t bytes);
// Bytes of the budget not yet reserved.
std::size_t VideoMemoryLeft();
// Bytes a surface of this size would take, or 0 when it cannot exist.
std::size_t SurfaceBytes(UINT width, UINT height, D3DFORMAT format);

}  // namespace d3d9sw
