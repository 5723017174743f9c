// Starting and stopping the private display servers the tests run the
// program on (xvfb_session.h, sway_session.h): one way to find the program,
// start it so it cannot outlive the test, wait until it is ready, and say in
// one line why it did not come up.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// The full path of `name` on PATH (then /usr/bin, /usr/sbin, /bin), or "".
std::string FindProgram(const std::string& name);

enum class Readiness { Waiting, Ready, Failed };

struct ServerLaunch {
    std::vector<std::string> argv;                 // argv[0] is a path
    std::optional<std::vector<std::string>> env;   // unset: this process's
    int keepOpenFd = -1;                           // a descriptor the server inherits
    int timeoutMs = 10000;
    // Asked every few milliseconds while the server runs, until it answers
    // Ready or Failed, or the time runs out.
    std::function<Readiness()> ready;
    // The start of the error when it does not come up; the last line of the
    // server's output follows.
    std::string notReady;
};

struct Server {
    pid_t pid = -1;     // > 0 when it is running and ready
    std::string error;  // otherwise why not, in one line
};

// Starts the server with stdin from /dev/null and its output in a temporary
// log, dies with this process, and waits for launch.ready. A server that does
// not come up is stopped (or has exited) when this returns.
Server StartServer(const ServerLaunch& launch);

// SIGTERM, then SIGKILL if it has not gone within 3 s; sets pid to -1.
void StopServer(pid_t* pid);

}  // namespace testsupport
