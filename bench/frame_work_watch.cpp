// What the program's frames cost, watched from outside as a desktop would:
// for each window size, the program runs once on its deferred device and
// once built on the eager one (quorvalene-eager), and each run measures
//   - CPU (utime + stime from /proc) and wake-ups while idle and visible;
//   - the same while unmapped, as a minimised window is, and how long after
//     mapping it again the window shows the frame;
//   - CPU while another client clicks the square 10 times a second;
//   - click to screen: from another client's XTest click to the square's
//     new colour read back from the server;
//   - CPU during a right-drag of 200 pointer moves a second.
// A paced present sleeps once, so wake-ups per second count presents (plus
// the few wake-ups for input).
//
//   frame_work_watch [--seconds S] [--clicks N] [--sizes WxH,...] PROGRAM EAGER_PROGRAM   (needs $DISPLAY)
#include "support/clock.h"
#include "support/process_watch.h"
#include "support/square_clicks.h"
#include "support/watch_args.h"
#include <x11_client.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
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
using benchsupport::Stop;
using benchsupport::XClient;
using benchsupport::kWindowTitle;
using benchsupport::ShowsBlue;
using benchsupport::Sleep;
using benchsupport::WaitMs;

struct Figures {
    double idle = -1, idleWakeups = -1, hidden = -1, hiddenWakeups = -1, shownAgainMs = -1;
    double clicks = -1, clickWakeups = -1, drag = -1, dragWakeups = -1;
    benchsupport::Summary latency;
};

// CPU % of one core and wake-ups/s over `seconds` while `during` runs (it
// is called in a loop until the time is up and returns how long to wait).
template <class During>
void Measure(pid_t pid, double seconds, double* cpu, double* wakeups, During during) {
    ProcStat a, b;
    ReadProc(pid, &a);
    const std::int64_t t0 = NowNs();
    const std::int64_t end = t0 + static_cast<std::int64_t>(seconds * 1e9);
    while (NowNs() < end) during(NowNs() - t0);
    ReadProc(pid, &b);
    const double elapsed = static_cast<double>(NowNs() - t0) / 1e9;
    *cpu = 100.0 * (b.cpuSeconds - a.cpuSeconds) / elapsed;
    *wakeups = static_cast<double>(b.wakeups - a.wakeups) / elapsed;
}

// Sleeps until `t0 + k * period` for the next k; a steady rate of events.
void Pace(std::int64_t* next, std::int64_t period) {
    *next += period;
    const std::int64_t wait = *next - NowNs();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

bool RunOne(const std::string& program, int width, int height, double seconds, int clicks,
            Figures* f) {
    XClient x(/*ignoreErrors=*/true);
    XClient::Window w = 0;
    const pid_t pid = benchsupport::StartInWindow(x, program, width, height, &w);
    if (pid < 0) return false;
    Sleep(1.0);
    const int cx = benchsupport::SquareClickX(width), cy = benchsupport::SquareClickY(height);

    Measure(pid, seconds, &f->idle, &f->idleWakeups, [](std::int64_t) { Sleep(0.05); });

    x.Unmap(w);
    Sleep(0.5);
    Measure(pid, seconds, &f->hidden, &f->hiddenWakeups, [](std::int64_t) { Sleep(0.05); });
    x.Map(w);
    f->shownAgainMs = WaitMs([&] { return ShowsBlue(x, w, width, height); });
    Sleep(0.5);

    x.MovePointerInto(w, cx, cy);
    std::int64_t next = NowNs();
    Measure(pid, seconds, &f->clicks, &f->clickWakeups, [&](std::int64_t) {
        x.Button(1, true);
        x.Button(1, false);
        Pace(&next, 100'000'000);
    });

    // Click to screen: each click gives the square a new colour.
    std::mt19937 rng(7);
    f->latency = benchsupport::Summarize(benchsupport::ClickToScreen(x, w, cx, cy, clicks, {}, &rng));

    x.MovePointerInto(w, cx, height / 2);
    x.Button(3, true);
    next = NowNs();
    Measure(pid, seconds, &f->drag, &f->dragWakeups, [&](std::int64_t t) {
        const double s = static_cast<double>(t) / 1e9;
        x.MovePointerInto(w, cx + static_cast<int>(60 * std::sin(2.0 * s)), height / 2 + static_cast<int>(25 * std::sin(1.3 * s)));
        Pace(&next, 5'000'000);  // 200 moves a second
    });
    x.Button(3, false);
    Stop(pid);
    return true;
}

void Print(const char* what, double deferred, double eager, const char* unit) {
    const double ratio = deferred > 0 ? eager / deferred : 0;
    std::printf("  %-34s %9.2f %s %9.2f %s   eager/new %6.1fx\n", what, deferred, unit, eager, unit, ratio);
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::WatchArgs args;
    args.seconds = 8;
    const int parsed = benchsupport::ParseWatchArgs(argc, argv, "frame_work_watch", "EAGER_PROGRAM", &args);
    if (parsed >= 0) return parsed;
    const double seconds = args.seconds;
    const int clicks = args.clicks;
    const std::string& program = args.program;
    const std::string& eagerProgram = args.other;
    if (!benchsupport::DisplayReadyToWatch("frame_work_watch", kWindowTitle)) return 1;
    int status = 0;
    std::printf("%.0f s per measurement; columns: new (deferred) device, eager device\n", seconds);
    for (const benchsupport::WindowSize& size : args.sizes) {
        Figures deferred, eager;
        if (!RunOne(program, size.width, size.height, seconds, clicks, &deferred) ||
            !RunOne(eagerProgram, size.width, size.height, seconds, clicks, &eager)) {
            std::fprintf(stderr, "frame_work_watch: no %d x %d window\n", size.width, size.height);
            status = 1;
            continue;
        }
        std::printf("%d x %d:\n", size.width, size.height);
        Print("idle, visible, CPU", deferred.idle, eager.idle, "% ");
        Print("idle, visible, presents (wake-ups)", deferred.idleWakeups, eager.idleWakeups, "/s");
        Print("idle, unmapped, CPU", deferred.hidden, eager.hidden, "% ");
        Print("idle, unmapped, wake-ups", deferred.hiddenWakeups, eager.hiddenWakeups, "/s");
        Print("mapped again to frame shown", deferred.shownAgainMs, eager.shownAgainMs, "ms");
        Print("clicks 10/s, CPU", deferred.clicks, eager.clicks, "% ");
        Print("right-drag 200 moves/s, CPU", deferred.drag, eager.drag, "% ");
        Print("right-drag, presents (wake-ups)", deferred.dragWakeups, eager.dragWakeups, "/s");
        Print("click to screen, median", deferred.latency.median, eager.latency.median, "ms");
        Print("click to screen, max", deferred.latency.max, eager.latency.max, "ms");
        const auto figure = [&](const char* name, double a, double b) {
            std::printf("figure: %s_%dx%d new=%.2f eager=%.2f\n", name, size.width, size.height, a, b);
        };
        figure("frame_work_idle_cpu", deferred.idle, eager.idle);
        figure("frame_work_idle_presents", deferred.idleWakeups, eager.idleWakeups);
        figure("frame_work_hidden_cpu", deferred.hidden, eager.hidden);
        figure("frame_work_shown_again_ms", deferred.shownAgainMs, eager.shownAgainMs);
        figure("frame_work_clicks_cpu", deferred.clicks, eager.clicks);
        figure("frame_work_drag_cpu", deferred.drag, eager.drag);
        figure("frame_work_click_to_screen_median_ms", deferred.latency.median, eager.latency.median);
        figure("frame_work_click_to_screen_max_ms", deferred.latency.max, eager.latency.max);
        std::fflush(stdout);
    }
    return status;
}
