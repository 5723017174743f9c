// A resize storm on the real window: a second X client resizes it 100 times
// in one second while the program's own loop (CMainFrame on the SDL backend)
// runs. The window layer keeps one pending WM_SIZE, so the program re-creates
// the device at most once per frame and the last size is shown within about
// a refresh of the last request, with no stale frames after it.
//
//   resize_storm [NOTIFICATIONS] [SECONDS]     (needs $DISPLAY)
#include "support/clock.h"
#include "support/driven_program.h"
#include <forwarding_backend.h>
#include <x11_client.h>

#include <main_frame.h>
#include <sdl_backend.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using benchsupport::Ms;
using benchsupport::NowNs;

// The size that marks the end of the storm. Present recognises the last request by it, so no
// earlier request may use it; Drive sees to that.
constexpr int kFinalWidth = 1000;
constexpr int kFinalHeight = 700;

struct Shown {
    std::int64_t at;
    int width, height;
};

// Written by the loop thread, read by the driver only after g_finalShown.
std::vector<Shown> g_presents;
std::vector<Shown> g_sizes;  // WM_SIZE handled, and the size it carried
// Time of the first successful present at the final size; 0 means not yet. Later presents at that
// size leave it alone.
std::atomic<std::int64_t> g_finalShown{0};
// Set by the driver thread, and turned into a close request by the loop thread in PumpEvents.
std::atomic<bool> g_quit{false};

class StormBackend final : public benchsupport::ClosingBackend {
public:
    explicit StormBackend(std::unique_ptr<win32::Backend> inner) : ClosingBackend(std::move(inner), g_quit) {}
    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        const bool ok = ForwardingBackend::Present(hwnd, frame);
        const std::int64_t now = NowNs();
        if (ok && g_presents.size() < g_presents.capacity()) {
            g_presents.push_back({now, frame.width, frame.height});
        }
        if (ok && frame.width == kFinalWidth && frame.height == kFinalHeight && g_finalShown.load() == 0) {
            g_finalShown.store(now);
        }
        return ok;
    }
};

class StormFrame final : public CMainFrame {
public:
    void OnSize(HWND hwnd, WPARAM type, int width, int height) override {
        // Stamped before the base class handles the size, so the time is that of arrival, not of
        // the finished re-creation.
        if (g_sizes.size() < g_sizes.capacity()) g_sizes.push_back({NowNs(), width, height});
        CMainFrame::OnSize(hwnd, type, width, height);
    }
};

// Filled in by the driver thread and read by main only after the join, so it needs no atomics.
struct Storm {
    std::int64_t start = 0;
    std::int64_t lastRequest = 0;
    bool finalOnScreen = false;  // read back from the server at the end
    bool ok = false;
};

// Sizes wander between 320 x 240 and 1279 x 779; the last one is unique.
void Drive(int count, double seconds, Storm* storm) {
    x11test::X11Client x(/*ignoreErrors=*/true);
    x11test::X11Client::Window w = 0;
    const std::int64_t deadline = NowNs() + 10'000'000'000;
    std::uint32_t rgb = 0;
    while (x.Connected() && NowNs() < deadline && !(w != 0 && x.PixelAt(w, 5, 5, &rgb) && rgb == 0x0000FF)) {
        if (w == 0) w = x.Find("Quorvalene");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (w == 0) {
        std::fprintf(stderr, "resize_storm: the window did not appear\n");
        g_quit = true;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto step = static_cast<std::int64_t>(seconds * 1e9 / count);
    storm->start = NowNs();
    for (int i = 0; i < count; ++i) {
        int width = 320 + (i * 397) % 960;
        int height = 240 + (i * 211) % 540;
        if (width == kFinalWidth && height == kFinalHeight) ++width;
        if (i == count - 1) {
            width = kFinalWidth;
            height = kFinalHeight;
        }
        x.Resize(w, width, height);
        storm->lastRequest = NowNs();
        const std::int64_t next = storm->start + step * (i + 1);
        while (NowNs() < next) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    while (g_finalShown.load() == 0 && NowNs() < storm->lastRequest + 2'000'000'000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // anything stale would show by now
    int width = 0, height = 0;
    storm->finalOnScreen = x.Size(w, &width, &height) && width == kFinalWidth && height == kFinalHeight &&
                           x.PixelAt(w, kFinalWidth - 1, kFinalHeight - 1, &rgb) && rgb == 0x0000FF &&
                           x.PixelAt(w, 5, 5, &rgb) && rgb == 0x0000FF;
    storm->ok = g_finalShown.load() != 0;
    g_quit = true;
    // The program sleeps until an event: the close request from the server
    // wakes it, and its backend's own then ends the loop.
    x.RequestClose(w);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
    if (count <= 0 || count > 10000 || !(seconds > 0 && seconds < 60)) {
        std::fprintf(stderr, "usage: resize_storm [NOTIFICATIONS 1..10000] [SECONDS]\n");
        return 1;
    }
    std::unique_ptr<win32::Backend> sdlBackend = benchsupport::SdlBackendOrSay("resize_storm");
    if (sdlBackend == nullptr) return 1;
    g_presents.reserve(100000);
    g_sizes.reserve(100000);

    Storm storm;
    benchsupport::RunDriven<StormFrame>(std::make_unique<StormBackend>(std::move(sdlBackend)),
                                        [&] { Drive(count, seconds, &storm); });
    if (!storm.ok) {
        std::fprintf(stderr, "resize_storm: the last size was never presented\n");
        return 1;
    }

    const std::int64_t finalShown = g_finalShown.load();
    int handled = 0, recreations = 0, sizesAfterFinal = 0;
    for (const Shown& s : g_sizes) {
        if (s.at < storm.start) continue;
        ++handled;
        if (s.width > 0) ++recreations;  // OnSize re-creates for any non-zero width
        if (s.at > finalShown) ++sizesAfterFinal;
    }
    int frames = 0, staleAfterFinal = 0;
    double maxGapMs = 0;
    // Gaps are counted from the first request: an idle window presents
    // nothing before the storm, so its last frame before it says nothing.
    std::int64_t previous = storm.start;
    for (const Shown& p : g_presents) {
        if (p.at < storm.start) continue;
        if (p.at <= finalShown) ++frames;
        if (p.at > finalShown && (p.width != kFinalWidth || p.height != kFinalHeight)) ++staleAfterFinal;
        if (previous != 0 && p.at <= finalShown) maxGapMs = std::max(maxGapMs, Ms(p.at - previous));
        previous = p.at;
    }
    const double stormMs = Ms(finalShown - storm.start);
    const double latencyMs = Ms(finalShown - storm.lastRequest);
    std::printf("resize storm: %d size requests in %.0f ms\n", count, Ms(storm.lastRequest - storm.start));
    std::printf("  WM_SIZE handled / device re-creations: %d / %d\n", handled, recreations);
    std::printf("  frames presented until the last size showed: %d in %.0f ms (%.1f/s), longest gap %.1f ms\n",
                frames, stormMs, frames / (stormMs / 1000.0), maxGapMs);
    std::printf("  last request -> first frame at the last size: %.1f ms\n", latencyMs);
    std::printf("  after it: %d more WM_SIZE, %d frames at a stale size; the server shows %dx%d blue: %s\n",
                sizesAfterFinal, staleAfterFinal, kFinalWidth, kFinalHeight, storm.finalOnScreen ? "yes" : "no");
    const bool met = sizesAfterFinal == 0 && staleAfterFinal == 0 && storm.finalOnScreen && latencyMs <= 50;
    std::printf("figure: resize_storm requests=%d recreations=%d frames=%d longest_gap_ms=%.1f "
                "last_size_shown_after_ms=%.1f stale_frames=%d target:no-backlog,last<=50ms met=%s\n",
                count, recreations, frames, maxGapMs, latencyMs, staleAfterFinal, met ? "yes" : "no");
    return 0;
}
