// Input to frame on the real window: runs the program's own loop (CMainFrame
// on the SDL backend) while a second X client turns the wheel through the
// server's test extension at random moments. Each notch changes the view,
// so the first changed frame after it is the one that shows it. Stamps:
//   inject    the other client has sent the notch to the server;
//   arrival   the notch is in our message queue (the pump that queued it);
//   on screen the backend's present of the changed frame has returned;
//   end       the device's Present of that frame has returned (it waits for
//             the refresh after the copy), i.e. the loop's next pump.
// Before the input it also counts frames and allocations of an idle loop.
//
//   input_latency [EVENTS]      (needs $DISPLAY)
#include "support/clock.h"
#include "support/driven_program.h"
#include "support/counting_malloc.h"
#include <forwarding_backend.h>
#include <x11_client.h>

#include <main_frame.h>
#include <sdl_backend.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using benchsupport::Ms;
using benchsupport::NowNs;

struct Event {
    std::atomic<std::int64_t> inject{0};
    std::int64_t arrival = 0;
    std::int64_t dispatch = 0;
    std::int64_t onScreen = 0;
    std::atomic<std::int64_t> end{0};
};

constexpr int kMaxEvents = 2000;
Event g_events[kMaxEvents];
std::atomic<std::uint64_t> g_presents{0};
std::atomic<bool> g_quit{false};
std::atomic<std::uint64_t> g_loopAllocations{0};  // the loop thread's, as of its last pump

// Loop-thread state.
int g_arrived = 0;     // events stamped as queued
int g_dispatched = 0;  // events handed to the window procedure
int g_showing = -1;    // event whose changed frame is awaited, or -1
int g_ending = -1;     // event whose Present is ending, or -1
int g_unexplained = 0; // frames that changed with no event to explain them

class LatencyBackend final : public benchsupport::ClosingBackend {
public:
    explicit LatencyBackend(std::unique_ptr<win32::Backend> inner) : ClosingBackend(std::move(inner), g_quit) {}

    void PumpEvents(int timeoutMs) override {
        const std::int64_t entered = NowNs();
        g_loopAllocations.store(benchsupport::ThreadAllocations());
        if (g_ending >= 0) {
            g_events[g_ending].end.store(entered);
            g_ending = -1;
        }
        ClosingBackend::PumpEvents(timeoutMs);
        if (g_arrived == g_dispatched && g_arrived < kMaxEvents &&
            win32::MessageWaiting(WM_MOUSEWHEEL, WM_MOUSEWHEEL)) {
            g_events[g_arrived++].arrival = NowNs();
        }
    }

    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        const bool ok = ForwardingBackend::Present(hwnd, frame);
        const std::int64_t shown = NowNs();
        if (ok && Changed(frame)) {
            if (g_showing >= 0) {
                g_events[g_showing].onScreen = shown;
                g_ending = g_showing;
                g_showing = -1;
            } else if (g_presents.load() > 0) {
                ++g_unexplained;
            }
        }
        g_presents.fetch_add(1);
        return ok;
    }

private:
    // Compares with, then keeps, the frame's pixels (packed rows).
    bool Changed(const win32::FrameImage& frame) {
        const std::size_t row = static_cast<std::size_t>(frame.width) * 4;
        const std::size_t bytes = row * static_cast<std::size_t>(frame.height);
        bool changed = last_.size() != bytes;
        if (changed) last_.assign(bytes, 0);
        const auto* src = static_cast<const unsigned char*>(frame.pixels);
        for (int y = 0; y < frame.height; ++y) {
            unsigned char* dst = last_.data() + row * static_cast<std::size_t>(y);
            if (std::memcmp(dst, src, row) != 0) {
                std::memcpy(dst, src, row);
                changed = true;
            }
            src += frame.pitchBytes;
        }
        return changed;
    }

    std::vector<unsigned char> last_;
};

class LatencyFrame final : public CMainFrame {
public:
    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_MOUSEWHEEL && g_dispatched < kMaxEvents) {
            Event& e = g_events[g_dispatched];
            e.dispatch = NowNs();
            if (g_arrived <= g_dispatched) {  // queued by a pump we did not see
                e.arrival = e.dispatch;
                g_arrived = g_dispatched + 1;
            }
            g_showing = g_dispatched++;
        }
        return CMainFrame::HandleMessage(hwnd, msg, wParam, lParam);
    }
};

struct Idle {
    double framesPerSecond = 0;
    double allocationsPerFrame = 0;
    double allocationsPerNotch = 0;      // while the input goes on, whole process
    double loopAllocationsPerNotch = 0;  // the same, the program's thread only
};

// The other client: waits for the window, measures the idle loop, then
// sends notches at random phases of the refresh, one at a time.
void Drive(int count, int* sent, Idle* idle, bool* ok) {
    x11test::X11Client x(/*ignoreErrors=*/true);
    *ok = false;
    if (!x.Connected() || !x.FakeInputAvailable()) {
        std::fprintf(stderr, "input_latency: no display or no XTest (libXtst.so.6)\n");
        g_quit = true;
        return;
    }
    x11test::X11Client::Window w = 0;
    const std::int64_t deadline = NowNs() + 10'000'000'000;
    std::uint32_t rgb = 0;
    while (NowNs() < deadline && !(w != 0 && x.PixelAt(w, 5, 5, &rgb) && rgb == 0x0000FF)) {
        if (w == 0) w = x.Find("Quorvalene");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (w == 0 || !x.MovePointerInto(w, 20, 20)) {
        std::fprintf(stderr, "input_latency: the window did not appear\n");
        g_quit = true;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const std::uint64_t frames0 = g_presents.load();
    const std::uint64_t allocs0 = benchsupport::Allocations();
    const std::int64_t t0 = NowNs();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::uint64_t frames = g_presents.load() - frames0;
    const std::uint64_t allocs = benchsupport::Allocations() - allocs0;
    idle->framesPerSecond = static_cast<double>(frames) / (static_cast<double>(NowNs() - t0) / 1e9);
    // An idle loop makes no frame at all now: then what the whole spell allocated.
    idle->allocationsPerFrame =
        frames > 0 ? static_cast<double>(allocs) / static_cast<double>(frames) : static_cast<double>(allocs);

    std::mt19937 random(20241222);
    std::uniform_int_distribution<int> gapUs(5000, 40000);  // spans two refreshes: any phase
    *sent = 0;
    const std::uint64_t allocs1 = benchsupport::Allocations();
    const std::uint64_t loopAllocs1 = g_loopAllocations.load();
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        g_events[i].inject.store(NowNs());
        x.Wheel(i % 2 == 0);  // alternate, so every notch changes the view
        *sent = i + 1;
        const std::int64_t patience = NowNs() + 1'000'000'000;
        while (g_events[i].end.load() == 0 && NowNs() < patience) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (g_events[i].end.load() == 0) {
            std::fprintf(stderr, "input_latency: notch %d never showed\n", i + 1);
            g_quit = true;
            x.RequestClose(w);
            return;
        }
    }
    idle->allocationsPerNotch =
        static_cast<double>(benchsupport::Allocations() - allocs1) / static_cast<double>(count);
    idle->loopAllocationsPerNotch =
        static_cast<double>(g_loopAllocations.load() - loopAllocs1) / static_cast<double>(count);
    *ok = true;
    g_quit = true;
    // The program sleeps until an event: the close request from the server
    // wakes it, and its backend's own then ends the loop.
    x.RequestClose(w);
}

void Print(const char* what, const std::vector<double>& ms) {
    const benchsupport::Summary s = benchsupport::Summarize(ms);
    std::printf("  %-34s median %6.2f  p95 %6.2f  max %6.2f ms\n", what, s.median, s.p95, s.max);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    if (count <= 0 || count > kMaxEvents) {
        std::fprintf(stderr, "usage: input_latency [EVENTS 1..%d]\n", kMaxEvents);
        return 1;
    }
    std::unique_ptr<win32::Backend> sdlBackend = benchsupport::SdlBackendOrSay("input_latency");
    if (sdlBackend == nullptr) return 1;
    const int hz = sdlBackend->Display().refreshHz;

    int sent = 0;
    Idle idle;
    bool ok = false;
    benchsupport::RunDriven<LatencyFrame>(std::make_unique<LatencyBackend>(std::move(sdlBackend)),
                                          [&] { Drive(count, &sent, &idle, &ok); });
    if (!ok) return 1;

    // The device paces to the display's rate, 60 Hz when it reports none.
    const double periodMs = 1000.0 / (hz > 0 && hz <= 1000 ? hz : win32::kFallbackRefreshHz);
    std::vector<double> arrivalToEnd, arrivalToScreen, injectToEnd, injectToArrival, frameCost;
    for (int i = 0; i < sent; ++i) {
        const Event& e = g_events[i];
        arrivalToEnd.push_back(Ms(e.end.load() - e.arrival));
        arrivalToScreen.push_back(Ms(e.onScreen - e.arrival));
        injectToEnd.push_back(Ms(e.end.load() - e.inject.load()));
        injectToArrival.push_back(Ms(e.arrival - e.inject.load()));
        frameCost.push_back(Ms(e.onScreen - e.dispatch));
    }
    std::printf("idle loop: %.1f frames/s, %.2f allocations/frame (whole process; with no frame, in the 2 s)\n",
                idle.framesPerSecond, idle.allocationsPerFrame);
    std::printf("figure: idle_frames_per_s value=%.1f\n", idle.framesPerSecond);
    std::printf("figure: idle_allocs_per_frame value=%.2f target=0 met=%s\n", idle.allocationsPerFrame,
                idle.allocationsPerFrame == 0 ? "yes" : "no");
    std::printf("while the wheel turns: %.2f allocations/notch in the program's thread, %.2f in the "
                "whole process (with the X client sending them)\n",
                idle.loopAllocationsPerNotch, idle.allocationsPerNotch);
    std::printf("wheel notches: %d, refresh %.2f ms, frames changed without input: %d\n", sent, periodMs,
                g_unexplained);
    Print("arrival in queue -> end of Present", arrivalToEnd);
    Print("arrival in queue -> on screen", arrivalToScreen);
    Print("frame cost (dispatch -> on screen)", frameCost);
    Print("sent by X client -> arrival", injectToArrival);
    Print("sent by X client -> end of Present", injectToEnd);
    const benchsupport::Summary a = benchsupport::Summarize(arrivalToEnd);
    const double target = periodMs + benchsupport::Summarize(frameCost).median;
    std::printf("figure: input_to_frame_ms median=%.2f max=%.2f target<=%.2f met=%s\n", a.median, a.max, target,
                a.max <= target ? "yes" : "no");
    return 0;
}
