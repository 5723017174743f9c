/*
 * Runs a headless sway in a temporary folder of its own, so that tests have a Wayland display to
 * open windows on. The constructor writes a config, forks, and polls until both the display socket
 * and the control socket accept connections; the destructor ends the process and removes the
 * folder. A failed start throws nothing itself but leaves its reason in error_. Stop goes by pid_
 * and dir_, so it can clean up after a start that got only part of the way.
 */
#include <sway_session.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr int kStartTimeoutMs = 15000;

// Returns a full path, which execve needs because it does not search PATH. The usual system
// folders are tried last, and an empty string means the program was not found.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr && path[0] != '\0' ? path : "/usr/bin:/bin";
    dirs += ":/usr/bin:/usr/sbin:/bin";
    std::size_t begin = 0;
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
        // An empty piece, as between the colons of "/a::/b", is skipped; it would otherwise look
        // for the program in the root folder.
        if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return "";
}

// The last non-empty line of a log file, for an error message.
std::string LastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return last;
}

// A socket file alone does not prove that anybody listens on it, so this makes a real connection
// and closes it at once.
bool Accepts(const std::string& socketPath) {
    sockaddr_un address{};
    // The path needs room for its closing zero, so one exactly as long as sun_path is refused; the
    // copy below takes size() + 1 bytes.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Waits for a child without blocking past the timeout, asking every 5 ms. False means it is still
// running.
bool Reap(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD says there is no such child to wait for, which counts as gone.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

SwaySession::SwaySession(int outputWidth, int outputHeight) { Start(outputWidth, outputHeight); }

SwaySession::~SwaySession() { Stop(); }

// wayland_ is filled in by WaitUntilReady, so the list is of use only after a successful start.
std::vector<std::string> SwaySession::ClientEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + dir_, "WAYLAND_DISPLAY=" + wayland_, "DISPLAY", "SDL_VIDEODRIVER"};
}

void SwaySession::Start(int outputWidth, int outputHeight) {
    const std::string sway = FindProgram("sway");
    if (sway.empty()) {
        error_ = "sway is not installed (it comes with the sway package; `make test` installs it)";
        return;
    }
    // sway refuses to run as root; as root it runs as uid 1000 of a user
    // namespace of its own, which needs unshare.
    const bool asRoot = geteuid() == 0;
    const std::string unshare = asRoot ? FindProgram("unshare") : "";
    if (asRoot && unshare.empty()) {
        error_ = "unshare is not installed (util-linux), and sway will not run as root";
        return;
    }

    // mkdtemp writes the final name over the X's, so this must be a writable array. dir_ is set
    // only after it succeeds, which leaves Stop nothing to remove on failure.
    char folder[] = "/tmp/qv-sway-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    dir_ = folder;
    // The program, outside the namespace, must reach the sockets in here.
    chmod(dir_.c_str(), 0777);
    const std::string config = dir_ + "/config";
    {
        // The inner block closes the file, so its text is on disk before sway starts and reads it.
        std::ofstream out(config);
        out << "output HEADLESS-1 resolution " << outputWidth << "x" << outputHeight << "\n"
            << "xwayland disable\n"
            // No borders or title: a window's client area is its whole rect.
            << "default_border none\n"
            << "default_floating_border none\n"
            // At its own size, not tiled to the output's.
            << "for_window [title=\"Quorvalene\"] floating enable\n";
        if (!out) {
            error_ = "cannot write " + config;
            Stop();
            return;
        }
    }
    const std::string log = dir_ + "/sway.log";

    // Everything the child needs is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<std::string> args;
    if (asRoot) args = {unshare, "--user", "--map-user=1000", "--map-group=1000"};
    args.insert(args.end(), {sway, "-c", config});
    const char* path = std::getenv("PATH");
    // This replaces the whole environment, so a display variable of the surrounding desktop does
    // not reach sway.
    std::vector<std::string> env = {
        std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
        "XDG_RUNTIME_DIR=" + dir_,
        "HOME=" + dir_,
        "WLR_BACKENDS=headless",
        "WLR_RENDERER=pixman",
        "WLR_LIBINPUT_NO_DEVICES=1",
    };
    // These point into the strings of `args` and `env`, which must not change or go away before
    // the fork.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The close-on-exec flag does not pass to the copies dup2 makes, so sway keeps its output but
    // not this descriptor.
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        if (logFd >= 0) close(logFd);
        Stop();
        return;
    }
    if (pid == 0) {
        // sway must not outlive a test that crashes (unshare execs it in
        // this same process, so the signal still reaches it).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come. The changed
        // parent id shows it.
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(logFd >= 0 ? logFd : null, STDOUT_FILENO);
            dup2(logFd >= 0 ? logFd : null, STDERR_FILENO);
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, which sees the early exit in WaitUntilReady.
        _exit(127);
    }
    if (logFd >= 0) close(logFd);
    pid_ = pid;
    if (WaitUntilReady()) return;

    // Read before Stop, which deletes the log along with the folder.
    const std::string why = LastLine(log);
    Stop();
    error_ = "sway did not start" + (why.empty() ? std::string() : ": " + why);
}

bool SwaySession::WaitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The process has been collected and its number may be used again, so Stop must not
            // send it a signal.
            pid_ = -1;  // it exited: nothing left to stop
            return false;
        }
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_, ec)) {
            const std::string name = entry.path().filename().string();
            // Keeps out the lock file beside the display socket, whose name also begins with
            // "wayland-".
            if (!entry.is_socket(ec)) continue;
            if (name.rfind("wayland-", 0) == 0) wayland_ = name;
            if (name.rfind("sway-ipc.", 0) == 0) ipc_ = entry.path().string();
        }
        // The names stay set from one round to the next, so later rounds mainly wait for both
        // sockets to answer.
        if (!wayland_.empty() && !ipc_.empty() && Accepts(dir_ + "/" + wayland_) && Accepts(ipc_)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On a timeout pid_ is still set, and the Stop call in Start ends the process.
    return false;
}

void SwaySession::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Up to 3 seconds for a clean exit, then SIGKILL and up to 3 more to collect it.
        if (!Reap(pid_, 3000)) {
            kill(pid_, SIGKILL);
            Reap(pid_, 3000);
        }
        pid_ = -1;
    }
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

}  // namespace testsupport
