// When the program's frames reach the screen and what waiting for them
// costs, watched from outside: for each window size the program runs once
// as it is and once built with the fixed-refresh pacing before it
// (quorvalene-clockpaced), alternately, and each run measures
//   - click to screen: another client's XTest click to the square's new
//     colour read back from the server, at random phases, each click at
//     least a refresh after the last change on screen;
//   - run time (/proc/PID/task/*/schedstat) and wake-ups while idle and
//     visible, and while unmapped; how long after mapping the window again
//     its frame is on the server;
//   - during a right-drag of 200 and of 1000 moves a second: run time and
//     the frames the server was sent per second (XDamage on the window),
//     with the most sent within any one refresh.
//
//   pacing_watch [--seconds S] [--clicks N] [--sizes WxH,...] PROGRAM CLOCKPACED_PROGRAM   (needs $DISPLAY)
#include "support/clock.h"
#include "support/process_watch.h"
#include "support/square_clicks.h"
#include "support/watch_args.h"
#include <x11_client.h>

#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchsupport::NowNs;
using benchsupport::XClient;

using benchsupport::kWindowTitle;
using benchsupport::ShowsBlue;
using benchsupport::Sleep;
using benchsupport::WaitMs;
constexpr std::int64_t kRefreshNs = 1'000'000'000 / 60;

// Counts the updates the server gets for one window: XDamage, raw
// rectangles, one event per update the program sends (libXdamage is loaded
// at run time; without it nothing is counted).
class DamageCounter {
public:
    DamageCounter(XClient::Window window) {
        lib_ = dlopen("libXdamage.so.1", RTLD_NOW);
        display_ = XOpenDisplay(nullptr);
        if (lib_ == nullptr || display_ == nullptr) return;
        auto query = reinterpret_cast<int (*)(Display*, int*, int*)>(dlsym(lib_, "XDamageQueryExtension"));
        auto create = reinterpret_cast<unsigned long (*)(Display*, unsigned long, int)>(dlsym(lib_, "XDamageCreate"));
        int errorBase = 0;
        if (query == nullptr || create == nullptr || !query(display_, &eventBase_, &errorBase)) return;
        create(display_, window, /*XDamageReportRawRectangles*/ 0);
        XSync(display_, False);
        ok_ = true;
    }
    ~DamageCounter() {
        if (display_ != nullptr) XCloseDisplay(display_);
        if (lib_ != nullptr) dlclose(lib_);
    }
    bool Ok() const { return ok_; }
    // Takes the updates that have arrived, stamping each with the time now.
    void Drain() {
        if (!ok_) return;
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            // XDamageNotifyEvent: its `more` flag says more rectangles of the same update follow.
            struct Notify {
                int type;
                unsigned long serial;
                Bool sendEvent;
                Display* display;
                Drawable drawable;
                unsigned long damage;
                int level;
                Bool more;
            };
            if (e.type == eventBase_ && !reinterpret_cast<const Notify*>(&e)->more) updates.push_back(NowNs());
        }
    }
    std::vector<std::int64_t> updates;

private:
    void* lib_ = nullptr;
    Display* display_ = nullptr;
    int eventBase_ = 0;
    bool ok_ = false;
};

struct Drag {
    double cpu = -1, wakeups = -1, updatesPerSecond = -1;
    int mostInARefresh = -1;
};

struct Figures {
    double idle = -1, idleWakeups = -1, hidden = -1, hiddenWakeups = -1, shownAgainMs = -1;
    benchsupport::Summary click;
    Drag drag200, drag1000;
};

// CPU % of one core (schedstat) and wake-ups/s of all threads over `seconds`
// while `during` runs (called in a loop until the time is up).
template <class During>
void Measure(pid_t pid, double seconds, double* cpu, double* wakeups, During during) {
    benchsupport::TaskTimes a, b;
    benchsupport::ReadTaskTimes(pid, &a);
    const std::int64_t t0 = NowNs();
    const std::int64_t end = t0 + static_cast<std::int64_t>(seconds * 1e9);
    while (NowNs() < end) during(NowNs() - t0);
    benchsupport::ReadTaskTimes(pid, &b);
    const double elapsed = static_cast<double>(NowNs() - t0);
    *cpu = 100.0 * static_cast<double>(b.runNs - a.runNs) / elapsed;
    *wakeups = static_cast<double>(b.wakeups - a.wakeups) / (elapsed / 1e9);
}

void Pace(std::int64_t* next, std::int64_t period) {
    *next += period;
    const std::int64_t wait = *next - NowNs();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

Drag MeasureDrag(XClient& x, XClient::Window w, pid_t pid, int width, int height, double seconds, int movesPerSecond) {
    Drag d;
    DamageCounter damage(w);
    x.MovePointerInto(w, width / 2, height / 2);
    x.Button(3, true);
    Sleep(0.2);
    damage.Drain();
    damage.updates.clear();
    std::int64_t next = NowNs();
    const std::int64_t t0 = next;
    Measure(pid, seconds, &d.cpu, &d.wakeups, [&](std::int64_t t) {
        const double s = static_cast<double>(t) / 1e9;
        x.MovePointerInto(w, width / 2 + static_cast<int>(60 * std::sin(2.0 * s)),
                          height / 2 + static_cast<int>(25 * std::sin(1.3 * s)));
        damage.Drain();
        Pace(&next, 1'000'000'000 / movesPerSecond);
    });
    const std::int64_t t1 = NowNs();
    x.Button(3, false);
    if (damage.Ok()) {
        std::size_t n = 0;
        for (std::int64_t u : damage.updates) n += u >= t0 && u < t1;
        d.updatesPerSecond = static_cast<double>(n) / (static_cast<double>(t1 - t0) / 1e9);
        // The most updates whose arrival here falls within one refresh
        // (stamped on arrival, so a late drain can only bunch them up).
        d.mostInARefresh = 0;
        for (std::size_t i = 0, j = 0; i < damage.updates.size(); ++i) {
            while (damage.updates[i] - damage.updates[j] >= kRefreshNs) ++j;
            d.mostInARefresh = std::max(d.mostInARefresh, static_cast<int>(i - j + 1));
        }
    }
    Sleep(0.3);
    return d;
}

bool RunOne(const std::string& program, int width, int height, double seconds, int clicks, Figures* f) {
    XClient x(/*ignoreErrors=*/true);
    XClient::Window w = 0;
    const pid_t pid = benchsupport::StartInWindow(x, program, width, height, &w);
    if (pid < 0) return false;
    Sleep(1.0);
    const int cx = benchsupport::SquareClickX(width), cy = benchsupport::SquareClickY(height);

    // Click to screen at random phases, each at least a refresh after the last change shown.
    x.MovePointerInto(w, cx, cy);
    Sleep(0.2);
    std::mt19937 rng(7);
    const benchsupport::ClickPace pace{20000, 20000 + 2 * 16667, 50};
    f->click = benchsupport::Summarize(benchsupport::ClickToScreen(x, w, cx, cy, clicks, pace, &rng));

    Sleep(0.5);
    Measure(pid, seconds, &f->idle, &f->idleWakeups, [](std::int64_t) { Sleep(0.05); });
    x.Unmap(w);
    Sleep(0.5);
    Measure(pid, seconds, &f->hidden, &f->hiddenWakeups, [](std::int64_t) { Sleep(0.05); });
    const std::int64_t mapped = NowNs();
    x.Map(w);
    f->shownAgainMs = WaitMs([&] { return ShowsBlue(x, w, width, height); }, mapped, 50);
    Sleep(0.5);

    f->drag200 = MeasureDrag(x, w, pid, width, height, seconds, 200);
    f->drag1000 = MeasureDrag(x, w, pid, width, height, seconds, 1000);
    benchsupport::Stop(pid);
    return true;
}

void Print(const char* what, double now, double before, const char* unit) {
    std::printf("  %-40s %9.3f %s %9.3f %s\n", what, now, unit, before, unit);
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::WatchArgs args;
    const int parsed = benchsupport::ParseWatchArgs(argc, argv, "pacing_watch", "CLOCKPACED_PROGRAM", &args);
    if (parsed >= 0) return parsed;
    const double seconds = args.seconds;
    const int clicks = args.clicks;
    const std::string& program = args.program;
    const std::string& clockPaced = args.other;
    if (!benchsupport::DisplayReadyToWatch("pacing_watch", kWindowTitle)) return 1;
    int status = 0;
    std::printf("%.0f s per measurement, %d clicks; columns: the program, the clock-paced build\n", seconds, clicks);
    for (const benchsupport::WindowSize& size : args.sizes) {
        Figures now, before;
        if (!RunOne(program, size.width, size.height, seconds, clicks, &now) ||
            !RunOne(clockPaced, size.width, size.height, seconds, clicks, &before)) {
            std::fprintf(stderr, "pacing_watch: no %d x %d window\n", size.width, size.height);
            status = 1;
            continue;
        }
        std::printf("%d x %d:\n", size.width, size.height);
        Print("click to screen, median", now.click.median, before.click.median, "ms");
        Print("click to screen, max", now.click.max, before.click.max, "ms");
        Print("idle, visible, CPU", now.idle, before.idle, "% ");
        Print("idle, visible, wake-ups", now.idleWakeups, before.idleWakeups, "/s");
        Print("idle, unmapped, CPU", now.hidden, before.hidden, "% ");
        Print("idle, unmapped, wake-ups", now.hiddenWakeups, before.hiddenWakeups, "/s");
        Print("mapped again to frame on the server", now.shownAgainMs, before.shownAgainMs, "ms");
        for (const auto& [name, a, b] : {std::tuple{"200", now.drag200, before.drag200},
                                         std::tuple{"1000", now.drag1000, before.drag1000}}) {
            const std::string what = std::string("right-drag ") + name + " moves/s, ";
            Print((what + "CPU").c_str(), a.cpu, b.cpu, "% ");
            Print((what + "frames sent").c_str(), a.updatesPerSecond, b.updatesPerSecond, "/s");
            Print((what + "most in one refresh").c_str(), a.mostInARefresh, b.mostInARefresh, "  ");
        }
        const auto figure = [&](const char* name, double a, double b) {
            std::printf("figure: %s_%dx%d new=%.3f clockpaced=%.3f\n", name, size.width, size.height, a, b);
        };
        figure("pacing_click_to_screen_median_ms", now.click.median, before.click.median);
        figure("pacing_click_to_screen_max_ms", now.click.max, before.click.max);
        figure("pacing_idle_cpu", now.idle, before.idle);
        figure("pacing_hidden_cpu", now.hidden, before.hidden);
        figure("pacing_hidden_wakeups", now.hiddenWakeups, before.hiddenWakeups);
        figure("pacing_shown_again_ms", now.shownAgainMs, before.shownAgainMs);
        figure("pacing_drag200_cpu", now.drag200.cpu, before.drag200.cpu);
        figure("pacing_drag1000_cpu", now.drag1000.cpu, before.drag1000.cpu);
        figure("pacing_drag200_frames_per_s", now.drag200.updatesPerSecond, before.drag200.updatesPerSecond);
        figure("pacing_drag1000_frames_per_s", now.drag1000.updatesPerSecond, before.drag1000.updatesPerSecond);
        std::fflush(stdout);
    }
    return status;
}
