// The browser entry: the page's canvas is the window and WinMain runs as on
// the desktop. Its loop never returns while the page is open; Present hands
// control back to the browser until there is something to show (an event,
// or the animation frame a waiting change may go at).
#include <web_backend.h>
#include <win32_backend.h>
#include <windows.h>

#include <cstdio>

int main() {
    win32::InstallBackend(web::MakeBackend());
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    // Only a window that could not be made (or a device) ends the loop here;
    // the page shows this line.
    std::fprintf(stderr, "quorvalene: the program stopped: no canvas or no device for the window\n");
    return 1;
}
