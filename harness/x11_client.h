// A second X client beside the program under test or measurement, and the
// processes around it: start the real executable, find its window by title,
// read its pixels back, resize, uncover or close it as a window manager
// would, and drive it as a user would (xdotool, or the X server's test
// extension). Every X call is a round trip or a flush, so what it asks for
// has reached the server when it returns. Shared by tests and benchmarks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace x11test {

// --- Processes. ---------------------------------------------------------------

struct Result {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs a command to completion with extra environment entries ("NAME=value",
// or "NAME" alone to remove it), in `workingDir` when one is given.
Result Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
           int timeoutMs = 20000, const std::string& workingDir = "");

// A program started in the background; killed when this goes, if still there.
class Program {
public:
    explicit Program(const std::string& path, const std::vector<std::string>& env = {},
                     const std::vector<std::string>& args = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool Alive();
    // Waits for the exit; the status, or -1 on a signal or a time-out.
    int Wait(int timeoutMs);

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool exited_ = false;
};

// xdotool with these arguments against $DISPLAY; false (and a reason, when
// asked for one) when it could not start or failed.
bool Xdotool(const std::vector<std::string>& args, std::string* error = nullptr);

// --- The X client. ------------------------------------------------------------

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row after row
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
    int Count(std::uint32_t color) const;
};

class X11Client {
public:
    using Window = unsigned long;

    // Connects to $DISPLAY. With `ignoreErrors`, X errors (a window that went
    // away between two requests) make calls fail instead of ending the
    // process. The handler is process-wide: it also covers any other X
    // connection the process holds.
    explicit X11Client(bool ignoreErrors = false);
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    bool Connected() const { return display_ != nullptr; }

    // The window with exactly this title anywhere under the root, or 0.
    Window Find(const std::string& title);
    // The visible window of `pid` titled exactly `title`, waiting for it; 0
    // when none appeared in time.
    Window FindWindow(pid_t pid, const std::string& title, int timeoutMs = 10000);
    std::string Title(Window window);
    bool Size(Window window, int* width, int* height);
    // Where the window's client area begins on the screen.
    bool ScreenOrigin(Window window, int* x, int* y);
    bool Viewable(Window window);
    // The window's pixels (empty when it is gone or not viewable).
    Image Capture(Window window);
    // False when the window is gone, unmapped or the point is outside it.
    bool PixelAt(Window window, int x, int y, std::uint32_t* rgb);

    void Resize(Window window, int width, int height);
    // Also moves it to the screen's top left, so all of it can be read back.
    void MoveToCornerAndResize(Window window, int width, int height);
    // Paints the window white and sends it an expose, as uncovering it
    // would; the program has to repaint it.
    void ClearAndExpose(Window window);
    // What a window manager's close button sends: WM_DELETE_WINDOW.
    void RequestClose(Window window);
    // Gives the keyboard focus to the window, or takes it from everyone (0).
    void Focus(Window window);
    // Sets the X resources of the screen (the root's RESOURCE_MANAGER), as
    // a desktop does with xrdb: "Xft.dpi:\t192\n" makes it a scale-2 screen.
    void SetResources(const std::string& resources);
    // A window's property as a list of 32-bit items (WM_CLASS's strings are
    // read with Strings), empty when it has none.
    std::vector<unsigned long> Cardinals(Window window, const std::string& property);
    std::vector<std::string> Strings(Window window, const std::string& property);

    // Fake input (libXtst, loaded on first use). False when the extension
    // or the library is missing.
    bool FakeInputAvailable();
    bool MovePointerInto(Window window, int x, int y);
    // One notch: button 4 (away from the user) or 5 (toward).
    bool Wheel(bool away);
    // Presses or releases a pointer button (1 left, 3 right) where the pointer is.
    bool Button(int button, bool down);

    // Unmaps or maps the window, as minimising and restoring it would.
    void Unmap(Window window);
    void Map(Window window);

private:
    bool LoadFakeInput();

    _XDisplay* display_ = nullptr;
    void* xtst_ = nullptr;
    int (*fakeButton_)(_XDisplay*, unsigned int, int, unsigned long) = nullptr;
    int (*fakeMotion_)(_XDisplay*, int, int, int, unsigned long) = nullptr;
    bool triedFakeInput_ = false;
};

}  // namespace x11test
