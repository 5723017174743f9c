// Hooks for tests, tools, benchmarks and fuzz targets: a clean window layer
// between cases. The program never includes this folder.
#pragma once

#include <win32_backend.h>

namespace win32 {

// Forgets every window (each through the backend that made it), class and
// queued message, the capture and the last error. Does not touch the
// installed backend.
void ResetForTesting();

}  // namespace win32

namespace headless {

// Clears the window layer's state, then installs a fresh headless backend.
void Install();

}  // namespace headless
