// A private Wayland compositor for tests that need a real Wayland display:
// sway with its headless backend and software renderer, in a folder of its
// own (its XDG_RUNTIME_DIR and HOME), stopped and removed again when the
// session goes away. As root, sway runs in a user namespace as uid 1000,
// since it refuses to run as root; the folder is open to everyone so the
// program, outside the namespace, can connect.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class SwaySession {
public:
    // Starts sway with one output of the given size and waits until it
    // accepts clients. On failure (sway not installed, no user namespaces,
    // it did not come up) Running() is false and Error() says why in one line.
    explicit SwaySession(int outputWidth = 1024, int outputHeight = 768);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    bool Running() const { return pid_ > 0; }
    const std::string& Error() const { return error_; }
    // The compositor's process, for tests that take it away.
    pid_t Pid() const { return pid_; }

    // The folder sway runs in: XDG_RUNTIME_DIR for its clients.
    const std::string& RuntimeDir() const { return dir_; }
    // "wayland-N", the socket's name in RuntimeDir(), for WAYLAND_DISPLAY.
    const std::string& WaylandDisplay() const { return wayland_; }
    // The path of sway's IPC socket, for `swaymsg -s`.
    const std::string& IpcSocket() const { return ipc_; }
    // Environment changes that make a client use this compositor only:
    // XDG_RUNTIME_DIR and WAYLAND_DISPLAY set, DISPLAY and SDL_VIDEODRIVER
    // removed (entries "NAME=value", or "NAME" alone to remove it).
    std::vector<std::string> ClientEnvironment() const;

private:
    void Start(int outputWidth, int outputHeight);
    // Both sockets are there and take a connection.
    bool Ready();
    void Stop();

    pid_t pid_ = -1;
    std::string dir_;
    std::string wayland_;
    std::string ipc_;
    std::string error_;
};

}  // namespace testsupport
