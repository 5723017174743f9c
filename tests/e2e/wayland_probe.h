// What an end-to-end test needs from a sway session: find the program's
// window and its client area on the output, run sway commands as a user or
// a script would (resize, close), and read the output's pixels.
#pragma once

#include <image.h>
#include <sway_session.h>

#include <sys/types.h>

#include <optional>
#include <string>

namespace e2e {

// A window's client area in output pixels.
struct ClientArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class Sway {
public:
    explicit Sway(const testsupport::SwaySession& session) : session_(session) {}

    // The client area of the window of `pid` titled exactly `title`, as
    // sway's tree has it now; nothing when there is no such window.
    std::optional<ClientArea> Window(pid_t pid, const std::string& title) const;
    // The same, waiting up to `timeoutMs` for the window to appear.
    std::optional<ClientArea> WaitForWindow(pid_t pid, const std::string& title, int timeoutMs = 10000) const;

    // Runs one sway command (swaymsg); empty when sway did it, else why not.
    std::string Command(const std::string& command) const;

    // A screenshot of `area` of the output (grim), or why there is none.
    std::string Capture(const ClientArea& area, replay::Image* out) const;

private:
    const testsupport::SwaySession& session_;
};

}  // namespace e2e
