// What an end-to-end test needs from the X server and the program: start
// the real executable, find its window, read its pixels, drive it with
// xdotool as a user would, and close it as a window manager does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Result {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs a command to completion with extra environment entries ("NAME=value",
// or "NAME" alone to remove it).
Result Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
           int timeoutMs = 20000);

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

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
    int Count(std::uint32_t color) const;
};

class X11 {
public:
    X11();  // opens $DISPLAY
    ~X11();
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;
    bool Open() const { return display_ != nullptr; }

    // The visible window of `pid` titled exactly `title`, waiting for it.
    unsigned long FindWindow(pid_t pid, const std::string& title, int timeoutMs = 10000);
    std::string Title(unsigned long window);
    bool ClientSize(unsigned long window, int* width, int* height);
    Image Capture(unsigned long window);
    // Asks the window to close, as a window manager's close button does.
    void RequestClose(unsigned long window);

private:
    void* display_ = nullptr;
};

// xdotool with the given arguments; true when it succeeded.
bool Xdotool(const std::vector<std::string>& args);

}  // namespace e2e
