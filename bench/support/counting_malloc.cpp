/*
 * Defines the malloc family inside the executable, so calls from shared libraries bind here too.
 * Each request that passes its checks raises a process-wide and a per-thread counter, then goes to
 * glibc. Frees are not counted, so a measurement is the difference between two readings.
 */
#include "counting_malloc.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

// glibc's own entry points, which a replacement malloc may forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<std::uint64_t> g_allocations{0};
// The executable's own thread-local storage needs no allocation to reach.
thread_local std::uint64_t t_allocations = 0;

// Relaxed order is enough because the counter guards no other data. Callers count before
// forwarding, so a request that glibc then refuses is included.
void Count() {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
}

// A power of two has a single bit set: 16 & 15 is 0, while 24 & 23 is 16. Zero would pass the
// mask, hence its own test.
bool ValidAlignment(std::size_t alignment) {
    return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

}  // namespace

namespace benchsupport {

std::uint64_t Allocations() { return g_allocations.load(std::memory_order_relaxed); }

std::uint64_t ThreadAllocations() { return t_allocations; }

}  // namespace benchsupport

extern "C" {

void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    Count();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
    Count();
    return __libc_realloc(p, size);
}

void free(void* p) { __libc_free(p); }

void* memalign(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (!ValidAlignment(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    Count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    // With 8-byte pointers, 4 is a power of two but is still refused. Errors come back as the
    // result, and *out stays untouched.
    if (!ValidAlignment(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    Count();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
