// What the reliability tests share beyond the app driver: a fault-free
// instance put into another's visible state, and the knobs and readings of
// the long runs.
#pragma once

#include <app_driver.h>
#include <scaled_count.h>

#include <cstdint>

namespace reliability {

using testsupport::kBlue;
using testsupport::kWhite;
using App = testsupport::AppDriver<>;

// A second program instance beside the one under test: its own module
// handle, so each registers its own class "D3DBase".
inline HINSTANCE ReferenceInstance() { return reinterpret_cast<HINSTANCE>(std::uintptr_t{0x5EF0000}); }

// Puts `to` (fault-free) into the visible state of `from`: window size,
// camera and the square colour `color` (0: keep its own), so its next frame
// is what `from` should show.
void Mirror(App& to, const App& from, std::uint32_t color);

// The count a long form asks for through the environment, else `quick`.
using testsupport::Scaled;

// Resident memory of this process in bytes (/proc/self/statm).
long long ResidentBytes();

// True under AddressSanitizer, whose allocator keeps freed memory on
// purpose, and under valgrind (QUORVALENE_MEMCHECK set), which has its own:
// resident memory then says nothing about the program's.
bool MemoryInstrumented();

}  // namespace reliability
