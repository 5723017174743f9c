/*
 * Creates the main frame as a local and returns 0 whatever happened.
 */
#include <main_frame.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/,
                   int /*nCmdShow*/) {
    CMainFrame frame;
    frame.Create(hInstance);
    return 0;
}
