// Move to screen during a right-drag, in the program's own loop (CMainFrame
// on the SDL backend) while a second X client drags through the server's
// test extension at 200 and at 1000 moves a second. Every move goes to a
// point of its own, so the loop knows the newest move each frame was drawn
// from; a move is on screen once the backend's present of a changed frame
// drawn from it (or a later one) has returned (SDL's update ends with a
// round trip, so the server has it). For each window size and each pacing
// (the present one and the fixed refresh grid before it, switched in the
// same run) it prints
//   - move to screen: from the client's send to that present, median and max;
//   - changed frames sent per second, and the most within one refresh;
//   - run time of the program's thread (schedstat) as a share of a core.
//
//   drag_latency [SECONDS] [--sizes WxH,...]      (needs $DISPLAY)
#include "support/clock.h"
#include "support/driven_program.h"
#include <pacing_mode.h>
#include <forwarding_backend.h>
#include <x11_client.h>

#include <main_frame.h>
#include <sdl_backend.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using benchsupport::Ms;
using benchsupport::NowNs;

constexpr int kMaxMoves = 20000;
constexpr int kPeriodMoves = 200;  // moves before a point repeats (with the row, 400)

struct Move {
    std::atomic<std::int64_t> sent{0};
};
Move g_moves[kMaxMoves];
std::atomic<int> g_moveCount{0};  // moves of the current phase sent so far
std::atomic<bool> g_recording{false};
std::atomic<bool> g_quit{false};
std::atomic<int> g_pacingRequest{-1};  // applied by the loop thread
std::atomic<long> g_loopTid{0};

// Loop-thread state.
int g_newest = -1;  // newest move dispatched in this phase
struct Shown {
    std::int64_t at;
    int newest;
};
std::vector<Shown> g_shown;

int X(int cx, int i) { return cx - kPeriodMoves / 2 + i % kPeriodMoves; }
int Y(int cy, int i) { return cy + ((i / kPeriodMoves) % 2) * 7; }
int g_cx = 0, g_cy = 0;  // the drag's centre, set before each phase

class DragBackend final : public benchsupport::ClosingBackend {
public:
    explicit DragBackend(std::unique_ptr<win32::Backend> inner) : ClosingBackend(std::move(inner), g_quit) {}

    void PumpEvents(int timeoutMs) override {
        g_loopTid.store(static_cast<long>(syscall(SYS_gettid)));
        const int request = g_pacingRequest.exchange(-1);
        if (request >= 0) pacing::SetPacingMode(static_cast<pacing::PacingMode>(request));
        ClosingBackend::PumpEvents(timeoutMs);
    }

    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        const bool ok = ForwardingBackend::Present(hwnd, frame);
        const bool changed = !(frame.damage.known && frame.damage.rectCount == 0);
        if (ok && changed && g_recording.load()) g_shown.push_back(Shown{NowNs(), g_newest});
        return ok;
    }
};

class DragFrame final : public CMainFrame {
public:
    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_MOUSEMOVE && g_recording.load()) {
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            const int sent = g_moveCount.load();
            for (int i = g_newest + 1; i < sent && i < g_newest + 2 * kPeriodMoves; ++i) {
                if (X(g_cx, i) == x && Y(g_cy, i) == y) {
                    g_newest = i;
                    break;
                }
            }
        }
        return CMainFrame::HandleMessage(hwnd, msg, wParam, lParam);
    }
};

long long ThreadRunNs(long tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    long long ns = 0;
    f >> ns;
    return ns;
}

struct Phase {
    benchsupport::Summary toScreen;
    double framesPerSecond = 0;
    int mostInARefresh = 0;
    double cpu = 0;
    int lost = 0;  // moves never seen on screen
};

// Runs on the driver thread; the loop thread's records are read after it
// has been told to stop recording and has had time to finish its frame.
Phase DragPhase(x11test::X11Client& x, x11test::X11Client::Window w, int rate, double seconds) {
    g_moveCount = 0;
    g_recording = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long tid = g_loopTid.load();
    const long long run0 = ThreadRunNs(tid);
    const std::int64_t t0 = NowNs();
    const int count = std::min(kMaxMoves, static_cast<int>(rate * seconds));
    std::int64_t next = t0;
    for (int i = 0; i < count; ++i) {
        g_moves[i].sent.store(NowNs());
        g_moveCount = i + 1;
        x.MovePointerInto(w, X(g_cx, i), Y(g_cy, i));
        next += 1'000'000'000 / rate;
        const std::int64_t wait = next - NowNs();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
    const std::int64_t t1 = NowNs();
    const long long run1 = ThreadRunNs(tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last moves reach the screen
    g_recording = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    Phase p;
    p.cpu = 100.0 * static_cast<double>(run1 - run0) / static_cast<double>(t1 - t0);
    std::vector<double> latency;
    std::size_t k = 0;
    for (int i = 0; i < count; ++i) {
        while (k < g_shown.size() && g_shown[k].newest < i) ++k;
        if (k == g_shown.size()) {
            ++p.lost;
            continue;
        }
        latency.push_back(Ms(g_shown[k].at - g_moves[i].sent.load()));
    }
    p.toScreen = benchsupport::Summarize(latency);
    std::size_t inRun = 0;
    for (std::size_t a = 0, b = 0; a < g_shown.size(); ++a) {
        if (g_shown[a].at < t1) ++inRun;
        while (g_shown[a].at - g_shown[b].at >= 1'000'000'000 / 60) ++b;
        p.mostInARefresh = std::max(p.mostInARefresh, static_cast<int>(a - b + 1));
    }
    p.framesPerSecond = static_cast<double>(inRun) / (static_cast<double>(t1 - t0) / 1e9);
    g_shown.clear();
    g_newest = -1;
    return p;
}

struct Size {
    int width, height;
};

void Drive(const std::vector<Size>& sizes, double seconds, bool* ok) {
    x11test::X11Client x(/*ignoreErrors=*/true);
    *ok = false;
    if (!x.Connected() || !x.FakeInputAvailable()) {
        std::fprintf(stderr, "drag_latency: no display or no XTest (libXtst.so.6)\n");
        g_quit = true;
        return;
    }
    x11test::X11Client::Window w = 0;
    const std::int64_t deadline = NowNs() + 10'000'000'000;
    while (NowNs() < deadline && (w = x.Find("Quorvalene")) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (w == 0) {
        std::fprintf(stderr, "drag_latency: the window did not appear\n");
        g_quit = true;
        return;
    }
    std::printf("%.0f s per drag; move to screen from the X client's send to the present of a frame drawn from it\n",
                seconds);
    for (const Size& size : sizes) {
        x.MoveToCornerAndResize(w, size.width, size.height);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        g_cx = size.width / 2;
        g_cy = size.height / 2;
        std::printf("%d x %d:\n", size.width, size.height);
        // Alternate which pacing goes first from one size to the next.
        const bool gridFirst = (&size - sizes.data()) % 2 == 1;
        for (int rate : {200, 1000}) {
            Phase phases[2];  // [0] the present pacing, [1] the grid
            for (int k = 0; k < 2; ++k) {
                const int which = gridFirst ? 1 - k : k;
                g_pacingRequest = static_cast<int>(which == 0 ? pacing::PacingMode::OnChange
                                                              : pacing::PacingMode::ClockGrid);
                x.MovePointerInto(w, X(g_cx, 0), Y(g_cy, 0));
                x.Button(3, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                phases[which] = DragPhase(x, w, rate, seconds);
                x.Button(3, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            for (int which = 0; which < 2; ++which) {
                const Phase& p = phases[which];
                std::printf("  %4d moves/s, %-10s move to screen median %6.2f max %6.2f ms; %5.1f frames/s, "
                            "at most %d a refresh; CPU %5.2f %%; %d moves never shown\n",
                            rate, which == 0 ? "on change" : "grid", p.toScreen.median, p.toScreen.max,
                            p.framesPerSecond, p.mostInARefresh, p.cpu, p.lost);
            }
            std::printf("figure: drag_move_to_screen_ms_%dx%d_%d new_median=%.2f new_max=%.2f grid_median=%.2f "
                        "grid_max=%.2f\n",
                        size.width, size.height, rate, phases[0].toScreen.median, phases[0].toScreen.max,
                        phases[1].toScreen.median, phases[1].toScreen.max);
            std::printf("figure: drag_frames_per_s_%dx%d_%d new=%.1f grid=%.1f\n", size.width, size.height, rate,
                        phases[0].framesPerSecond, phases[1].framesPerSecond);
            std::fflush(stdout);
        }
    }
    *ok = true;
    g_quit = true;
    // The program sleeps until an event: the close request from the server
    // wakes it, and its backend's own then ends the loop.
    x.RequestClose(w);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    std::vector<Size> sizes = {{320, 240}, {1920, 1080}, {3840, 2160}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) {
                Size s{};
                if (std::sscanf(item.c_str(), "%dx%d", &s.width, &s.height) == 2) sizes.push_back(s);
            }
        } else if (std::atof(a.c_str()) > 0) {
            seconds = std::atof(a.c_str());
        } else {
            std::fprintf(stderr, "usage: drag_latency [SECONDS] [--sizes WxH,...]\n");
            return 2;
        }
    }
    std::unique_ptr<win32::Backend> sdlBackend = benchsupport::SdlBackendOrSay("drag_latency");
    if (sdlBackend == nullptr) return 1;
    bool ok = false;
    benchsupport::RunDriven<DragFrame>(std::make_unique<DragBackend>(std::move(sdlBackend)),
                                       [&] { Drive(sizes, seconds, &ok); });
    return ok ? 0 : 1;
}
