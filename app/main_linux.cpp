// The Linux entry point: opens the display through SDL2 and hands over to
// WinMain, as the Windows loader would.
#include <sdl_backend.h>
#include <win32_backend.h>
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    std::string error;
    std::unique_ptr<win32::Backend> backend = sdl::MakeBackend(&error);
    if (backend == nullptr) {
        // Without a display there is nothing to show; say so instead of
        // exiting quietly as if the window had been used and closed.
        std::fprintf(stderr, "quorvalene: %s\n", error.c_str());
        return 1;
    }
    const win32::Backend& display = *backend;
    win32::InstallBackend(std::move(backend));
    char commandLine[] = "";
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    // WinMain returns 0 whatever happened; a window the display would not
    // make (or could never show) is an error all the same, as no display is.
    const std::string windowError = display.LastError();
    win32::InstallBackend(nullptr);  // closes the display before exit
    if (!windowError.empty()) {
        std::fprintf(stderr, "quorvalene: %s\n", windowError.c_str());
        return 1;
    }
    return result;
}
