// A second X client for tests of the SDL backend: finds the program's
// windows by title, reads back what they show, and acts on them the way a
// window manager or the user would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace win32test {

class XProbe {
public:
    using XWindow = unsigned long;

    XProbe();  // connects to $DISPLAY
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool Connected() const { return display_ != nullptr; }

    // The top-level window with this title, or 0.
    XWindow Find(const std::string& title);
    bool Size(XWindow window, int* width, int* height);
    bool Viewable(XWindow window);
    // The window's pixels as 0xRRGGBB, row after row (empty on failure).
    std::vector<std::uint32_t> Capture(XWindow window, int* width, int* height);

    void Resize(XWindow window, int width, int height);
    // Clears the window to white and sends it an expose, as uncovering it would.
    void ClearAndExpose(XWindow window);
    // What a window manager's close button sends: WM_DELETE_WINDOW.
    void RequestClose(XWindow window);
    // Gives the keyboard focus to the window, or takes it from everyone (0).
    void Focus(XWindow window);

private:
    _XDisplay* display_ = nullptr;
};

// Runs xdotool with these arguments against $DISPLAY; false and a reason on
// failure.
bool RunXdotool(const std::vector<std::string>& args, std::string* error);

}  // namespace win32test
