// Counts every allocation the process makes, in our code and in the shared
// libraries beneath it (SDL, Xlib, libstdc++): linking counting_malloc.cpp
// into an executable replaces the malloc family for the whole process.
#pragma once

#include <cstdint>

namespace benchsupport {

// Calls to malloc, calloc, realloc and the aligned allocators so far.
std::uint64_t Allocations();
// The same, made by the calling thread only.
std::uint64_t ThreadAllocations();

}  // namespace benchsupport
