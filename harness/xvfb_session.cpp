/*
 * Runs a private Xvfb server for as long as the session object lives and points DISPLAY at it.
 * Starting finds the executable, forks it and waits for the display number on a pipe; DISPLAY
 * changes after that number has arrived. Stopping ends the server and puts the earlier DISPLAY
 * back. A failed start leaves a reason in error_ and no process ID, which makes stopping do
 * nothing.
 */
#include <xvfb_session.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {
namespace {

constexpr int kStartTimeoutMs = 10000;

// Walks PATH, with /usr/bin added at the end, and returns an empty string when nothing fits. Empty
// entries are skipped: "/opt/bin:" becomes "/opt/bin::/usr/bin", and its middle part is passed
// over.
std::string FindXvfb() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr && path[0] != '\0' ? path : "/usr/bin:/bin";
    dirs += ":/usr/bin";
    std::size_t begin = 0;
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(begin, end - begin) + "/Xvfb";
        if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return "";
}

// The last line Xvfb wrote to its log, for an error message.
std::string LastLine(int fd) {
    std::string text;
    char buffer[4096];
    // The child writes through a copy of this descriptor and shares its file offset, so reading
    // has to go back to the start.
    if (lseek(fd, 0, SEEK_SET) == 0) {
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const std::size_t cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// ECHILD counts as success: there is no such child left to wait for, and *status is then not
// filled in.
bool Reap(pid_t pid, int timeoutMs, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

XvfbSession::XvfbSession() { Start(); }

XvfbSession::~XvfbSession() { Stop(); }

void XvfbSession::Start() {
    const std::string xvfb = FindXvfb();
    if (xvfb.empty()) {
        error_ = "Xvfb is not installed (it comes with the xvfb package; `make test` installs it)";
        return;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    char logTemplate[] = "/tmp/qv-xvfb-XXXXXX";
    const int log = mkostemp(logTemplate, O_CLOEXEC);
    // The name goes at once; the file itself lasts until its last descriptor is closed.
    if (log >= 0) unlink(logTemplate);

    // Everything the child needs is prepared here: after fork only
    // async-signal-safe calls are allowed.
    const std::string fd = std::to_string(ready[1]);
    std::vector<std::string> args = {xvfb, "-displayfd", fd, "-nolisten", "tcp", "-noreset",
                                     "-screen", "0", "1024x768x24"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        close(ready[0]);
        close(ready[1]);
        if (log >= 0) close(log);
        return;
    }
    if (pid == 0) {
        // Xvfb must not outlive a test that crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come, so the child
        // checks for that and leaves.
        if (getppid() != parent) _exit(127);
        const int flags = fcntl(ready[1], F_GETFD);
        // The flag is cleared in the child alone, so Xvfb inherits the pipe while other programs
        // started by the parent do not.
        fcntl(ready[1], F_SETFD, flags & ~FD_CLOEXEC);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(log >= 0 ? log : null, STDOUT_FILENO);
            dup2(log >= 0 ? log : null, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end closed, the death of Xvfb shows up as end of file instead of a
    // full time-out.
    close(ready[1]);
    pid_ = pid;

    // Xvfb writes its display number to the pipe once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    bool done = false;
    while (!done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{ready[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        // Reads one byte at a time up to the newline: "99\n" gives number "99" and display ":99".
        char c;
        const ssize_t n = read(ready[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // Xvfb closed the pipe: it died
        if (c == '\n') {
            done = true;
        } else {
            number.push_back(c);
        }
    }
    close(ready[0]);

    if (!done || number.empty()) {
        int status = 0;
        kill(pid_, SIGKILL);
        Reap(pid_, 2000, &status);
        pid_ = -1;
        const std::string why = log >= 0 ? LastLine(log) : "";
        error_ = "Xvfb did not report a display within " + std::to_string(kStartTimeoutMs / 1000) +
                 " s" + (why.empty() ? "" : ": " + why);
        if (log >= 0) close(log);
        return;
    }
    if (log >= 0) close(log);

    display_ = ":" + number;
    // The old value is stored before setenv, which may invalidate the pointer from getenv.
    const char* previous = std::getenv("DISPLAY");
    hadDisplay_ = previous != nullptr;
    if (hadDisplay_) previousDisplay_ = previous;
    setenv("DISPLAY", display_.c_str(), 1);
}

// SIGTERM comes first so that Xvfb can remove its socket and lock file; SIGKILL follows after
// three seconds. A DISPLAY that was not set before is removed, not left empty.
void XvfbSession::Stop() {
    if (pid_ <= 0) return;
    int status = 0;
    kill(pid_, SIGTERM);
    if (!Reap(pid_, 3000, &status)) {
        kill(pid_, SIGKILL);
        Reap(pid_, 3000, &status);
    }
    pid_ = -1;
    if (hadDisplay_) {
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace testsupport
