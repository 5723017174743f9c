#include "driven_program.h"

#include <sdl_backend.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

namespace benchsupport {

std::unique_ptr<win32::Backend> SdlBackendOrSay(const char* program) {
    XInitThreads();  // the driving client runs on a thread of its own
    std::string error;
    std::unique_ptr<win32::Backend> backend = sdl::MakeBackend(&error);
    if (backend == nullptr) std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return backend;
}

}  // namespace benchsupport
