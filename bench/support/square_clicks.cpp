/*
 * Launches a program, brings its window to a known size and times clicks by reading pixels back
 * through a separate X client. Each wait polls with WaitMs, whose -1 means patience ran out.
 * StartInWindow supplies the window handle that ClickToScreen then needs.
 */
#include "square_clicks.h"

#include "process_watch.h"

namespace benchsupport {

bool ShowsBlue(XClient& x, XClient::Window w, int width, int height) {
    std::uint32_t a = 0, b = 0;
    return x.PixelAt(w, 2, 2, &a) && a == kBlue && x.PixelAt(w, width - 2, height - 2, &b) && b == kBlue;
}

bool NoWindowLeft(XClient& x) {
    return WaitMs([&] { return x.Find(kWindowTitle) == 0; }) >= 0;
}

pid_t StartInWindow(XClient& x, const std::string& program, int width, int height, XClient::Window* window) {
    if (!NoWindowLeft(x)) return -1;
    const pid_t pid = Spawn(program);
    if (pid < 0) return -1;
    XClient::Window w = 0;
    // The result is dropped because w itself tells the outcome: it stays 0 if no window appeared.
    WaitMs([&] { return (w = x.Find(kWindowTitle)) != 0; });
    bool ok = w != 0;
    if (ok) {
        x.MoveToCornerAndResize(w, width, height);
        ok = WaitMs([&] { return ShowsBlue(x, w, width, height); }) >= 0;
    }
    if (!ok) {
        Stop(pid);
        return -1;
    }
    *window = w;
    return pid;
}

std::vector<double> ClickToScreen(XClient& x, XClient::Window w, int px, int py, int clicks, const ClickPace& pace,
                                  std::mt19937* rng) {
    std::vector<double> latency;
    std::uniform_int_distribution<int> gapUs(pace.minGapUs, pace.maxGapUs);
    x.MovePointerInto(w, px, py);
    for (int i = 0; i < clicks; ++i) {
        std::uint32_t before = 0;
        // Read afresh before each press, since the previous click has changed the colour that
        // counts as unchanged.
        if (!x.PixelAt(w, px, py, &before)) break;
        const std::int64_t t0 = NowNs();
        x.Button(1, true);
        x.Button(1, false);
        std::uint32_t now = before;
        // Passing t0 counts the time spent sending the press and release in the latency.
        const double ms = WaitMs([&] { return x.PixelAt(w, px, py, &now) && now != before; }, t0, pace.pollUs);
        if (ms >= 0) latency.push_back(ms);
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(*rng)));
    }
    return latency;
}

}  // namespace benchsupport
