/*
 * Launches a server as a child process, polls until it is ready, and later ends and reaps it.
 * StartServer sends the child's output to an unlinked log, then alternates between checking for an
 * exit and asking the launch's ready callback; on failure the log's last line goes into the error.
 * StopServer ends a started process by its pid. Reap is the bounded wait that follows a signal in
 * both.
 */
#include <display_server.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

constexpr int kPollMs = 10;
constexpr int kStopWaitMs = 3000;

// The last non-empty line of what the server wrote, for an error message.
std::string LastLine(int fd) {
    std::string text;
    char buffer[4096];
    // The child's output moved the file offset it shares with this descriptor, so reading must
    // first go back to the start.
    if (lseek(fd, 0, SEEK_SET) == 0) {
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const std::size_t cut = text.rfind('\n');
    // "a\nb\n" was trimmed to "a\nb", so the cut is at 1 and "b" is returned.
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

bool Reap(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to collect, which counts as gone.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// An unlinked file the server's output goes to, or -1.
int AnonymousLog() {
    char name[] = "/tmp/qv-display-log-XXXXXX";
    // Close-on-exec applies to this descriptor only; the child's dup2 copies on stdout and stderr
    // stay open across exec.
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) unlink(name);
    return fd;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr && path[0] != '\0' ? path : "/usr/bin:/bin";
    dirs += ":/usr/bin:/usr/sbin:/bin";
    std::size_t begin = 0;
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
        // An empty entry, as in "/a::/b", is skipped instead of being searched as the root folder.
        if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return "";
}

Server StartServer(const ServerLaunch& launch) {
    Server server;
    const int log = AnonymousLog();

    // Everything the child needs is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<std::string> args = launch.argv;
    std::vector<std::string> env = launch.env.value_or(std::vector<std::string>{});
    // These pointers refer into args and env, so neither may change from here until exec.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const bool ownEnv = launch.env.has_value();
    const int keep = launch.keepOpenFd;
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        server.error = std::string("fork: ") + std::strerror(errno);
        if (log >= 0) close(log);
        return server;
    }
    if (pid == 0) {
        // The server must not outlive a test that crashes (a wrapper such as
        // unshare execs it in this same process, so the signal still reaches it).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would come; a changed parent pid
        // reveals that.
        if (getppid() != parent) _exit(127);
        // The flag is cleared in the child alone, so the parent's descriptor keeps its setting for
        // other children.
        if (keep >= 0) fcntl(keep, F_SETFD, fcntl(keep, F_GETFD) & ~FD_CLOEXEC);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(log >= 0 ? log : null, STDOUT_FILENO);
            dup2(log >= 0 ? log : null, STDERR_FILENO);
        }
        if (ownEnv) {
            execve(argv[0], argv.data(), envp.data());
        } else {
            execv(argv[0], argv.data());
        }
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(launch.timeoutMs);
    Readiness state = Readiness::Waiting;
    bool exited = false;
    while (state == Readiness::Waiting && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A server that dies early ends the wait at once. It is reaped here, so the failure path
        // must not signal its pid again.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        state = launch.ready();
        if (state == Readiness::Waiting) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    if (state == Readiness::Ready) {
        server.pid = pid;
    } else {
        if (!exited) {
            kill(pid, SIGKILL);
            Reap(pid, kStopWaitMs);
        }
        const std::string why = log >= 0 ? LastLine(log) : "";
        server.error = launch.notReady + (why.empty() ? "" : ": " + why);
    }
    if (log >= 0) close(log);
    return server;
}

void StopServer(pid_t* pid) {
    // Besides making a second stop do nothing, this keeps 0 and -1 from kill, where they address
    // whole groups of processes.
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    if (!Reap(*pid, kStopWaitMs)) {
        kill(*pid, SIGKILL);
        Reap(*pid, kStopWaitMs);
    }
    *pid = -1;
}

}  // namespace testsupport
