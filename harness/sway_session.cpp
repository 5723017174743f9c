/*
 * Runs a private sway compositor in a temporary folder and removes both when the session ends. The
 * constructor goes through Start, which finds the programs, makes the folder, writes the config
 * and hands the launch to StartServer. That in turn calls back into Ready, which records the
 * socket names as they appear. A failure leaves a message in error_ and no pid, and Stop clears
 * away whatever was made.
 */
#include <sway_session.h>

#include <display_server.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr int kStartTimeoutMs = 15000;

bool Accepts(const std::string& socketPath) {
    sockaddr_un address{};
    // The path needs room for its closing zero: with the 108 bytes Linux gives sun_path, 107
    // characters is the longest that fits.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file can exist before its server listens, so only a completed connection counts as
    // ready.
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool WriteConfig(const std::string& path, int outputWidth, int outputHeight) {
    std::ofstream out(path);
    out << "output HEADLESS-1 resolution " << outputWidth << "x" << outputHeight << "\n"
        << "xwayland disable\n"
        // No borders or title: a window's client area is its whole rect.
        << "default_border none\n"
        << "default_floating_border none\n"
        // At its own size, not tiled to the output's.
        << "for_window [title=\"Quorvalene\"] floating enable\n";
    return static_cast<bool>(out);
}

}  // namespace

SwaySession::SwaySession(int outputWidth, int outputHeight) { Start(outputWidth, outputHeight); }

SwaySession::~SwaySession() { Stop(); }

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

    char folder[] = "/tmp/qv-sway-XXXXXX";
    // mkdtemp fills in the X's in place, so the array must be writable. dir_ is set only after it
    // succeeds, so Stop removes nothing that was not made here.
    if (mkdtemp(folder) == nullptr) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    dir_ = folder;
    // The program, outside the namespace, must reach the sockets in here.
    chmod(dir_.c_str(), 0777);
    const std::string config = dir_ + "/config";
    if (!WriteConfig(config, outputWidth, outputHeight)) {
        error_ = "cannot write " + config;
        Stop();
        return;
    }
    ServerLaunch launch;
    if (asRoot) launch.argv = {unshare, "--user", "--map-user=1000", "--map-group=1000"};
    // As root, these arguments follow unshare's own options. unshare then becomes sway without
    // forking, so the pid StartServer returns is sway's.
    launch.argv.insert(launch.argv.end(), {sway, "-c", config});
    const char* path = std::getenv("PATH");
    // This list is sway's whole environment; the test's own DISPLAY or WAYLAND_DISPLAY does not
    // reach it.
    launch.env = std::vector<std::string>{
        std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
        "XDG_RUNTIME_DIR=" + dir_,
        "HOME=" + dir_,
        "WLR_BACKENDS=headless",
        "WLR_RENDERER=pixman",
        "WLR_LIBINPUT_NO_DEVICES=1",
    };
    launch.timeoutMs = kStartTimeoutMs;
    launch.notReady = "sway did not start";
    // Never answers Failed: StartServer notices an early exit itself, and otherwise the timeout
    // decides.
    launch.ready = [this]() { return Ready() ? Readiness::Ready : Readiness::Waiting; };
    const Server server = StartServer(launch);
    if (server.pid <= 0) {
        // StartServer has already dealt with the process and pid_ is still -1, so this only
        // removes the folder.
        Stop();
        error_ = server.error;
        return;
    }
    pid_ = server.pid;
}

bool SwaySession::Ready() {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_, ec)) {
        const std::string name = entry.path().filename().string();
        // Skips plain files such as the "wayland-1.lock" beside the socket, whose name also
        // matches the prefix.
        if (!entry.is_socket(ec)) continue;
        if (name.rfind("wayland-", 0) == 0) wayland_ = name;
        if (name.rfind("sway-ipc.", 0) == 0) ipc_ = entry.path().string();
    }
    return !wayland_.empty() && !ipc_.empty() && Accepts(dir_ + "/" + wayland_) && Accepts(ipc_);
}

void SwaySession::Stop() {
    // sway goes first, so that it is not still using the folder while its contents are removed.
    StopServer(&pid_);
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

}  // namespace testsupport
