// The stub backend: the shortest complete backend, to copy when adding one.
// It makes windows that show nothing, takes every readable frame of its own
// windows and throws it away, reports no input and paces nothing. It is
// built and tested like the others, so the template keeps up with the
// interface.
#pragma once

#include <win32_backend.h>

#include <memory>

namespace stub {

// Makes a stub backend (to hand to win32::InstallBackend).
std::unique_ptr<win32::Backend> MakeBackend();

}  // namespace stub
