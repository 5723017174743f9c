#include "surface.h"

#include "fault_points.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace d3d9sw {
namespace {

constexpr std::size_t kRowAlignment = 64;
std::size_t g_committed = 0;

// Surfaces from this size up get a mapping of their own, returned to the
// system when they go. From the heap, a big surface freed raises glibc's
// mmap threshold, the next ones come from the heap too, and a device made
// again smaller leaves the heap's top where the largest one put it: after
// a few 4K windows a 1080p one kept twice its memory.
constexpr std::size_t kOwnMappingBytes = std::size_t{128} << 10;

// Zeroed storage: with a discarding swap the program may present a buffer
// it never wrote all of, and the screen must not show what memory held.
// Fresh mappings are zero pages, and calloc gets them the same way.
void* AllocateZeroed(std::size_t bytes) {
    if (bytes < kOwnMappingBytes) return std::calloc(bytes, 1);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void Free(void* storage, std::size_t bytes) {
    if (storage == nullptr) return;
    if (bytes < kOwnMappingBytes) {
        std::free(storage);
    } else {
        munmap(storage, bytes);
    }
}

}  // namespace

int BytesPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8R8G8B8:
            return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_D16:
            return 2;
        default:
            return 0;
    }
}

std::size_t SurfaceBytes(UINT width, UINT height, D3DFORMAT format) {
    const int bpp = BytesPerPixel(format);
    if (bpp == 0 || width == 0 || height == 0) return 0;
    if (width > kMaxSurfaceSide || height > kMaxSurfaceSide) return 0;
    const std::size_t row = (std::size_t{width} * bpp + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    return row * height;
}

bool ReserveVideoMemory(std::size_t bytes) {
    if (bytes > kVideoMemoryBytes - g_committed) return false;
    g_committed += bytes;
    return true;
}

std::size_t VideoMemoryLeft() { return kVideoMemoryBytes - g_committed; }

void ReturnVideoMemory(std::size_t bytes) { g_committed -= bytes < g_committed ? bytes : g_committed; }

std::shared_ptr<Surface> Surface::Create(UINT width, UINT height, D3DFORMAT format) {
    const std::size_t bytes = SurfaceBytes(width, height, format);
    if (bytes == 0) return nullptr;
    if (d3d9fault::ShouldFail(d3d9fault::Op::Allocation)) return nullptr;
    if (!ReserveVideoMemory(bytes)) return nullptr;

    const std::size_t storageBytes = bytes + kRowAlignment;
    void* storage = AllocateZeroed(storageBytes);
    std::shared_ptr<Surface> surface;
    if (storage != nullptr) {
        try {
            surface.reset(new Surface);
        } catch (const std::bad_alloc&) {
            surface.reset();
        }
    }
    if (surface == nullptr) {
        Free(storage, storageBytes);
        ReturnVideoMemory(bytes);
        return nullptr;
    }
    surface->storage_ = storage;
    const auto address = reinterpret_cast<std::uintptr_t>(storage);
    surface->pixels_ = static_cast<std::uint8_t*>(storage) + (kRowAlignment - address % kRowAlignment) % kRowAlignment;
    surface->width_ = static_cast<int>(width);
    surface->height_ = static_cast<int>(height);
    surface->pitch_ = bytes / height;
    surface->bytes_ = bytes;
    surface->format_ = format;
    return surface;
}

bool Surface::CanGiveBackPages() const {
#ifdef __EMSCRIPTEN__
    return false;  // a WebAssembly memory never shrinks: nothing would go back
#else
    return bytes_ + kRowAlignment >= kOwnMappingBytes;
#endif
}

bool Surface::GiveBackPages() {
    const std::size_t storageBytes = bytes_ + kRowAlignment;
    if (!CanGiveBackPages()) return false;
    // A private anonymous mapping reads as zero pages after this.
    return madvise(storage_, storageBytes, MADV_DONTNEED) == 0;
}

std::size_t Surface::ResidentBytes() const {
    const std::size_t storageBytes = bytes_ + kRowAlignment;
    if (storageBytes < kOwnMappingBytes) return bytes_;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((storageBytes + page - 1) / page);
    if (mincore(storage_, storageBytes, resident.data()) != 0) return bytes_;
    std::size_t pages = 0;
    for (unsigned char r : resident) pages += r & 1;
    return pages * page;
}

Surface::~Surface() {
    Free(storage_, bytes_ + kRowAlignment);
    ReturnVideoMemory(bytes_);
}

}  // namespace d3d9sw
