#include <xvfb_session.h>

#include <display_server.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {
namespace {

constexpr int kStartTimeoutMs = 10000;

}  // namespace

XvfbSession::XvfbSession() { Start(); }

XvfbSession::~XvfbSession() { Stop(); }

void XvfbSession::Start() {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        error_ = "Xvfb is not installed (it comes with the xvfb package; `make test` installs it)";
        return;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    fcntl(ready[0], F_SETFL, fcntl(ready[0], F_GETFL) | O_NONBLOCK);  // ours only

    // Xvfb writes its display number and a newline to the pipe once it
    // accepts clients; the end of the pipe without one means it died.
    std::string number;
    ServerLaunch launch;
    launch.argv = {xvfb, "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-noreset",
                 "-screen", "0", "1024x768x24"};
    launch.keepOpenFd = ready[1];
    launch.timeoutMs = kStartTimeoutMs;
    launch.notReady = "Xvfb did not report a display within " + std::to_string(kStartTimeoutMs / 1000) + " s";
    bool closedWriteEnd = false;
    launch.ready = [&]() {
        // Our copy of the write end goes once the child has its own, so
        // Xvfb's exit ends the pipe.
        if (!closedWriteEnd) {
            close(ready[1]);
            closedWriteEnd = true;
        }
        for (;;) {
            char c;
            const ssize_t n = read(ready[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Readiness::Waiting;  // nothing yet
            if (n == 0) return Readiness::Failed;
            if (c == '\n') return number.empty() ? Readiness::Failed : Readiness::Ready;
            number.push_back(c);
        }
    };
    const Server server = StartServer(launch);
    if (!closedWriteEnd) close(ready[1]);
    close(ready[0]);
    if (server.pid <= 0) {
        error_ = server.error;
        return;
    }
    pid_ = server.pid;

    display_ = ":" + number;
    const char* previous = std::getenv("DISPLAY");
    hadDisplay_ = previous != nullptr;
    if (hadDisplay_) previousDisplay_ = previous;
    setenv("DISPLAY", display_.c_str(), 1);
}

void XvfbSession::Stop() {
    if (pid_ <= 0) return;
    StopServer(&pid_);
    if (hadDisplay_) {
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace testsupport
