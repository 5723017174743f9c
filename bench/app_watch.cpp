// Watches the real program from outside, as a user's desktop would see it:
// how long from spawning it until its first frame is on screen (polling the
// window's pixels), what an idle window costs in CPU (utime + stime from
// /proc), how often it wakes, whether a wiped window is repainted, and its
// resident memory at 320 x 240 and after a resize to 3840 x 2160.
//
//   app_watch [--startup-runs N] [--idle-seconds S] PROGRAM   (needs $DISPLAY)
#include "support/clock.h"
#include "support/process_watch.h"
#include <x11_client.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using benchsupport::NowNs;
using benchsupport::ProcStat;
using benchsupport::ReadProc;
using benchsupport::Spawn;
using benchsupport::Stop;
using XClient = x11test::X11Client;

constexpr const char* kTitle = "Quorvalene";
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::int64_t kPatienceNs = 10'000'000'000;

bool Exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Polls until the window exists and shows the clear colour at every point.
XClient::Window WaitForBlue(XClient& x, pid_t pid, std::initializer_list<std::pair<int, int>> points,
                            XClient::Window known = 0) {
    const std::int64_t deadline = NowNs() + kPatienceNs;
    XClient::Window w = known;
    while (NowNs() < deadline) {
        if (w == 0) w = x.Find(kTitle);
        bool all = w != 0;
        for (const auto& [px, py] : points) {
            std::uint32_t rgb = 0;
            all = all && x.PixelAt(w, px, py, &rgb) && rgb == kBlue;
        }
        if (all) return w;
        if (Exited(pid)) return 0;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return 0;
}

struct Options {
    int startupRuns = 5;
    double idleSeconds = 10;
    std::string program;
};

bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--startup-runs" && i + 1 < argc) {
            o->startupRuns = std::atoi(argv[++i]);
        } else if (a == "--idle-seconds" && i + 1 < argc) {
            o->idleSeconds = std::atof(argv[++i]);
        } else if (!a.empty() && a[0] != '-' && o->program.empty()) {
            o->program = a;
        } else {
            return false;
        }
    }
    return !o->program.empty() && o->startupRuns > 0 && o->idleSeconds > 0;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

double Mb(long kb) { return static_cast<double>(kb) / 1024.0; }

void PrintMemory(const char* what, const ProcStat& p) {
    std::printf("  %-10s VmRSS %7.1f MB  (anon %6.1f, file %6.1f, shmem %6.1f)\n", what, Mb(p.rssKb),
                Mb(p.anonKb), Mb(p.fileKb), Mb(p.shmemKb));
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: app_watch [--startup-runs N] [--idle-seconds S] PROGRAM\n");
        return 1;
    }
    XClient x(/*ignoreErrors=*/true);
    if (!x.Connected()) {
        std::fprintf(stderr, "app_watch: cannot open the display (is DISPLAY set?)\n");
        return 1;
    }

    if (x.Find(kTitle) != 0) {
        std::fprintf(stderr, "app_watch: a window titled %s is already on this display\n", kTitle);
        return 1;
    }

    // Start-up: spawn to the first blue pixel read back from the server.
    std::vector<double> startup;
    for (int i = 0; i < o.startupRuns; ++i) {
        const std::int64_t t0 = NowNs();
        const pid_t pid = Spawn(o.program);
        if (pid < 0) {
            std::fprintf(stderr, "app_watch: cannot start %s\n", o.program.c_str());
            return 1;
        }
        const bool shown = WaitForBlue(x, pid, {{5, 5}}) != 0;
        const std::int64_t t1 = NowNs();
        Stop(pid);
        if (!shown) {
            std::fprintf(stderr, "app_watch: run %d showed no frame\n", i + 1);
            return 1;
        }
        startup.push_back(benchsupport::Ms(t1 - t0));
        Sleep(0.1);
    }
    const benchsupport::Summary s = benchsupport::Summarize(startup);
    std::printf("start-up, spawn to first frame read back (%d runs): median %.1f ms, max %.1f ms\n",
                o.startupRuns, s.median, s.max);
    std::printf("figure: startup_external_ms median=%.1f max=%.1f target<=150 met=%s\n", s.median, s.max,
                s.max <= 150 ? "yes" : "no");

    // Idle at 320 x 240.
    const pid_t pid = Spawn(o.program);
    const XClient::Window w = WaitForBlue(x, pid, {{5, 5}});
    if (w == 0) {
        std::fprintf(stderr, "app_watch: the program showed no frame\n");
        return 1;
    }
    Sleep(2.0);  // warm-up
    ProcStat a, b;
    ReadProc(pid, &a);
    Sleep(o.idleSeconds);
    ReadProc(pid, &b);
    const double idlePercent = 100.0 * (b.cpuSeconds - a.cpuSeconds) / o.idleSeconds;
    const double wakeups = static_cast<double>(b.wakeups - a.wakeups) / o.idleSeconds;
    std::printf("idle 320 x 240 window over %.0f s: %.2f %% of a core (%.2f s of CPU), %.1f wake-ups/s\n",
                o.idleSeconds, idlePercent, b.cpuSeconds - a.cpuSeconds, wakeups);
    std::printf("figure: idle_cpu_percent value=%.2f target<=2 met=%s\n", idlePercent,
                idlePercent <= 2.0 ? "yes" : "no");
    std::printf("figure: idle_wakeups_per_s value=%.1f\n", wakeups);

    // An idle frame sends nothing to the server, so only the expose handler
    // can bring the picture back after the window is wiped.
    std::vector<double> repaint;
    for (int i = 0; i < 5; ++i) {
        x.ClearAndExpose(w);
        const std::int64_t t0 = NowNs();
        std::uint32_t rgb = 0;
        const bool read = x.PixelAt(w, 5, 5, &rgb);
        // The server wiped the window before this read; blue already means
        // the program repainted it in between, as one woken by the expose does.
        const bool wiped = read && rgb == 0xFFFFFF;
        const bool repainted = read && rgb == 0x0000FF;
        if (!(wiped || repainted) || WaitForBlue(x, pid, {{5, 5}, {315, 235}}, w) == 0) {
            std::fprintf(stderr, "app_watch: %s\n", wiped ? "an expose was not repainted" : "could not wipe the window");
            Stop(pid);
            return 1;
        }
        repaint.push_back(benchsupport::Ms(NowNs() - t0));
        Sleep(0.1);
    }
    const benchsupport::Summary r = benchsupport::Summarize(repaint);
    std::printf("expose of the idle window repainted after: median %.1f ms, max %.1f ms\n", r.median, r.max);
    std::printf("figure: expose_repaint_ms median=%.1f max=%.1f\n", r.median, r.max);

    // Resident memory at 320 x 240 and at 3840 x 2160.
    std::printf("resident memory:\n");
    PrintMemory("320x240", b);
    x.MoveToCornerAndResize(w, 3840, 2160);
    if (WaitForBlue(x, pid, {{5, 5}, {3839, 2159}}, w) == 0) {
        std::fprintf(stderr, "app_watch: no 3840 x 2160 frame (is the X screen that large?)\n");
        Stop(pid);
        return 1;
    }
    Sleep(1.0);
    ProcStat big, big2;
    ReadProc(pid, &big);
    Sleep(3.0);
    ReadProc(pid, &big2);
    PrintMemory("3840x2160", big);
    // Per pixel while idle: the window's 32-bit surface alone; the device's
    // back and depth buffers went back to the system after its last change.
    // Anything else should not grow with the window.
    const auto buffersKb = [](long width, long height) { return width * height * 4 / 1024; };
    const long fixedKb = b.rssKb - buffersKb(320, 240);
    const long excessKb = big.rssKb - buffersKb(3840, 2160) - fixedKb;
    std::printf("  buffers at 3840x2160: %.1f MB; fixed part at 320x240: %.1f MB; "
                "beyond buffers + fixed part: %.1f MB\n",
                Mb(buffersKb(3840, 2160)), Mb(fixedKb), Mb(excessKb));
    std::printf("figure: rss_320x240_mb value=%.1f\n", Mb(b.rssKb));
    // A back buffer kept while idle, or any other copy of the frame, would be 31.6 MB.
    std::printf("figure: rss_3840x2160_mb value=%.1f buffers=%.1f fixed=%.1f excess=%.1f target:excess<8 met=%s\n",
                Mb(big.rssKb), Mb(buffersKb(3840, 2160)), Mb(fixedKb), Mb(excessKb),
                excessKb < 8 * 1024 ? "yes" : "no");
    const double bigPercent = 100.0 * (big2.cpuSeconds - big.cpuSeconds) / 3.0;
    std::printf("idle 3840 x 2160 window over 3 s: %.1f %% of a core\n", bigPercent);
    std::printf("figure: idle_cpu_percent_3840x2160 value=%.1f\n", bigPercent);

    const int code = Stop(pid);
    if (code != 0) {
        std::fprintf(stderr, "app_watch: the program ended with %d on SIGTERM\n", code);
        return 1;
    }
    return 0;
}
