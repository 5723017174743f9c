// A private X server for tests that need a real display: starts Xvfb on a
// free display number, points DISPLAY at it (for this process and the
// children it starts), and stops it again when the session goes away.
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

class XvfbSession {
public:
    // Starts the server and waits until it accepts connections. On failure
    // (Xvfb not installed, or it did not come up) Running() is false and
    // Error() says why in one line.
    XvfbSession();
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    bool Running() const { return pid_ > 0; }
    const std::string& Error() const { return error_; }
    // ":N", as DISPLAY now holds.
    const std::string& Display() const { return display_; }

private:
    void Start();
    void Stop();

    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
    bool hadDisplay_ = false;
    std::string previousDisplay_;
};

}  // namespace testsupport
