// Where start-up goes: runs the program's own start (main_linux's backend,
// then WinMain and CD3DBase::Create) in fresh child processes and stamps
// each stage on the way to the first frame on screen. The parent stamps the
// moment before it spawns, so exec and dynamic loading are counted too.
//
//   startup_split [RUNS]      (needs $DISPLAY)
#include "support/clock.h"
#include <forwarding_backend.h>

#include <sdl_backend.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using benchsupport::NowNs;

struct Stamps {
    std::int64_t spawn = 0;       // parent, just before posix_spawn
    std::int64_t main = 0;        // child's main entered
    std::int64_t display = 0;     // SDL's video up, display open
    std::int64_t window = 0;      // native window made
    std::int64_t device = 0;      // device made (ShowWindow begins)
    std::int64_t shown = 0;       // ShowWindow done
    std::int64_t firstFrame = 0;  // the first frame has reached the server
};

int g_reportFd = -1;
Stamps g_stamps;

class StageBackend final : public win32::ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;

    bool CreateNativeWindow(HWND hwnd, const char* title, int w, int h) override {
        const bool ok = ForwardingBackend::CreateNativeWindow(hwnd, title, w, h);
        g_stamps.window = NowNs();
        return ok;
    }
    void ShowNativeWindow(HWND hwnd, int cmdShow) override {
        if (g_stamps.device == 0) g_stamps.device = NowNs();
        ForwardingBackend::ShowNativeWindow(hwnd, cmdShow);
        if (g_stamps.shown == 0) g_stamps.shown = NowNs();
    }
    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        const bool ok = ForwardingBackend::Present(hwnd, frame);
        // The SDL backend's update waits for the server, so the frame is
        // shown by now. Nothing after it is start-up: report and leave.
        g_stamps.firstFrame = NowNs();
        const ssize_t n = write(g_reportFd, &g_stamps, sizeof g_stamps);
        _exit(ok && n == static_cast<ssize_t>(sizeof g_stamps) ? 0 : 3);
    }
};

int Child(int fd, std::int64_t spawn) {
    g_stamps.main = NowNs();
    g_stamps.spawn = spawn;
    g_reportFd = fd;
    std::string error;
    std::unique_ptr<win32::Backend> backend = sdl::MakeBackend(&error);
    if (backend == nullptr) {
        std::fprintf(stderr, "startup_split: %s\n", error.c_str());
        return 2;
    }
    g_stamps.display = NowNs();
    win32::InstallBackend(std::make_unique<StageBackend>(std::move(backend)));
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    return 4;  // the loop ended without a frame
}

bool RunOnce(const char* self, Stamps* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::int64_t spawn = NowNs();
    std::string fd = std::to_string(fds[1]);
    std::string when = std::to_string(spawn);
    std::string flag = "--child";
    char* argv[] = {const_cast<char*>(self), flag.data(), fd.data(), when.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, nullptr, nullptr, argv, environ);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(out);
    while (got < sizeof *out) {
        const ssize_t n = read(fds[0], bytes + got, sizeof *out - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == sizeof *out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Stage {
    const char* name;
    std::int64_t Stamps::*from;
    std::int64_t Stamps::*to;
};

constexpr Stage kStages[] = {
    {"exec and load (spawn to main)", &Stamps::spawn, &Stamps::main},
    {"SDL video and display", &Stamps::main, &Stamps::display},
    {"window creation", &Stamps::display, &Stamps::window},
    {"device creation", &Stamps::window, &Stamps::device},
    {"show window", &Stamps::device, &Stamps::shown},
    {"first frame (resources, draw, present)", &Stamps::shown, &Stamps::firstFrame},
    {"total: spawn to first frame shown", &Stamps::spawn, &Stamps::firstFrame},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        return Child(std::atoi(argv[2]), std::strtoll(argv[3], nullptr, 10));
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: startup_split [RUNS > 0]\n");
        return 1;
    }
    std::vector<Stamps> all;
    for (int i = 0; i < runs; ++i) {
        Stamps s;
        if (!RunOnce("/proc/self/exe", &s)) {
            std::fprintf(stderr, "startup_split: run %d did not show a first frame\n", i + 1);
            return 1;
        }
        all.push_back(s);
    }
    std::printf("start-up split over %d runs (ms)\n", runs);
    std::printf("  %-42s %8s %8s\n", "stage", "median", "max");
    for (const Stage& stage : kStages) {
        std::vector<double> ms;
        for (const Stamps& s : all) ms.push_back(benchsupport::Ms(s.*stage.to - s.*stage.from));
        const benchsupport::Summary sum = benchsupport::Summarize(ms);
        std::printf("  %-42s %8.2f %8.2f\n", stage.name, sum.median, sum.max);
    }
    std::vector<double> total;
    for (const Stamps& s : all) total.push_back(benchsupport::Ms(s.firstFrame - s.spawn));
    const benchsupport::Summary t = benchsupport::Summarize(total);
    std::printf("figure: startup_split_total_ms median=%.1f max=%.1f target<=150 met=%s\n", t.median, t.max,
                t.max <= 150 ? "yes" : "no");
    return 0;
}
