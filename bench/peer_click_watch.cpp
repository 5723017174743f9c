// Click to screen, the program against the plain SDL2 peer
// (bench/peer/sdl_peer.c), watched from outside: for each window size,
// rounds that alternate the two (which goes first alternates too), each a
// fresh process in its window clicked N times on the square by another
// client (XTest), timed from just before the press until the square's new
// colour reads back from the server. Medians and 90th percentiles of all
// clicks of all rounds, and program / peer. The first round also reads
// both start-up pictures back and says how far apart the square's outlines
// are, so the clicks are known to land on the same square in both.
//
//   peer_click_watch [--rounds R] [--clicks N] [--sizes WxH,...] [--figure NAME] PROGRAM PEER   (needs $DISPLAY)
//
// The figure: lines are named NAME_... (default "peer"), so two peers can be
// measured in one bench run.
#include "support/clock.h"
#include "support/process_watch.h"
#include "support/square_clicks.h"
#include "support/watch_args.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using benchsupport::XClient;

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

// How two start-up pictures differ: pixels where one shows the blue
// background and the other does not, and, over the rows where both show
// the square, the largest distance between their left or right edges.
struct PictureDiff {
    long pixels = 0;
    int outlinePx = 0;
    int rowsOnlyOne = 0;  // rows where only one of them shows the square
};

PictureDiff Compare(const x11test::Image& a, const x11test::Image& b) {
    PictureDiff d;
    const auto blue = benchsupport::kBlue;
    for (int y = 0; y < a.height && y < b.height; ++y) {
        int left[2] = {-1, -1}, right[2] = {-1, -1};
        for (int x = 0; x < a.width && x < b.width; ++x) {
            const bool inA = a.At(x, y) != blue, inB = b.At(x, y) != blue;
            d.pixels += inA != inB;
            for (int k = 0; k < 2; ++k) {
                if (!(k == 0 ? inA : inB)) continue;
                if (left[k] < 0) left[k] = x;
                right[k] = x;
            }
        }
        if ((left[0] < 0) != (left[1] < 0)) ++d.rowsOnlyOne;
        if (left[0] >= 0 && left[1] >= 0) {
            d.outlinePx = std::max({d.outlinePx, std::abs(left[0] - left[1]), std::abs(right[0] - right[1])});
        }
    }
    return d;
}

// One round of one program; false when it showed no frame of this size.
// With `picture`, the start-up picture is read back into it first.
bool RunRound(const std::string& program, benchsupport::WindowSize size, int clicks, unsigned seed,
              std::vector<double>* latency, int* exitStatus, x11test::Image* picture) {
    XClient x(/*ignoreErrors=*/true);
    XClient::Window w = 0;
    const pid_t pid = benchsupport::StartInWindow(x, program, size.width, size.height, &w);
    if (pid < 0) return false;
    benchsupport::Sleep(1.0);  // its first frames shown and settled
    if (picture != nullptr) *picture = x.Capture(w);
    std::mt19937 rng(seed);
    // Random gaps over two 60 Hz refreshes: a paced present is met at every phase.
    const benchsupport::ClickPace pace{20000, 20000 + 2 * 16667, 50};
    const int cx = benchsupport::SquareClickX(size.width), cy = benchsupport::SquareClickY(size.height);
    std::vector<double> got = benchsupport::ClickToScreen(x, w, cx, cy, clicks, pace, &rng);
    latency->insert(latency->end(), got.begin(), got.end());
    *exitStatus = benchsupport::Stop(pid);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string figureName = "peer";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--figure" && i + 1 < argc) {
            figureName = argv[++i];
            if (figureName.empty() || figureName.find_first_of(" =") != std::string::npos) {
                std::fprintf(stderr, "peer_click_watch: --figure needs a name without spaces or '='\n");
                return 2;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    benchsupport::WatchArgs args;
    args.rounds = 3;
    const int parsed =
        benchsupport::ParseWatchArgs(static_cast<int>(rest.size()), rest.data(), "peer_click_watch", "PEER", &args);
    if (parsed >= 0) return parsed;
    if (args.clicks < 1) {
        std::fprintf(stderr, "peer_click_watch: --clicks needs a whole number of at least 1\n");
        return 2;
    }
    if (!benchsupport::DisplayReadyToWatch("peer_click_watch", benchsupport::kWindowTitle)) return 1;
    std::printf("click to screen, %d clicks per round, %d alternating rounds; medians and p90 of all clicks; "
                "program = %s, peer = %s\n",
                args.clicks, args.rounds, args.program.c_str(), args.other.c_str());
    const std::string programs[2] = {args.program, args.other};
    int status = 0;
    for (const benchsupport::WindowSize& size : args.sizes) {
        std::vector<double> latency[2];
        std::vector<double> roundMedians[2];
        x11test::Image pictures[2];
        bool ok = true;
        for (int round = 0; round < args.rounds && ok; ++round) {
            for (int k = 0; k < 2 && ok; ++k) {
                const int which = (round + k) % 2;
                std::vector<double> got;
                int exitStatus = 0;
                if (!RunRound(programs[which], size, args.clicks, 7u + static_cast<unsigned>(round), &got,
                              &exitStatus, round == 0 ? &pictures[which] : nullptr)) {
                    std::fprintf(stderr, "peer_click_watch: %s showed no %dx%d frame\n", programs[which].c_str(),
                                 size.width, size.height);
                    ok = false;
                    break;
                }
                if (exitStatus != 0) {
                    std::fprintf(stderr, "peer_click_watch: %s ended with status %d on SIGTERM\n",
                                 programs[which].c_str(), exitStatus);
                    status = 1;
                }
                roundMedians[which].push_back(benchsupport::Summarize(got).median);
                latency[which].insert(latency[which].end(), got.begin(), got.end());
            }
        }
        if (!ok) {
            status = 1;
            continue;
        }
        const benchsupport::Summary a = benchsupport::Summarize(latency[0]);
        const benchsupport::Summary b = benchsupport::Summarize(latency[1]);
        if (a.count == 0 || b.count == 0) {
            std::fprintf(stderr, "peer_click_watch: at %dx%d a click never changed the square\n", size.width,
                         size.height);
            status = 1;
        }
        std::printf("%4dx%-4d  program: median %.3f ms, p90 %.3f ms, max %.3f ms (%zu clicks)\n", size.width,
                    size.height, a.median, a.p90, a.max, a.count);
        std::printf("           peer:    median %.3f ms, p90 %.3f ms, max %.3f ms (%zu clicks)\n", b.median, b.p90,
                    b.max, b.count);
        std::printf("           program/peer: median %.2f, p90 %.2f; round medians:", Ratio(a.median, b.median),
                    Ratio(a.p90, b.p90));
        for (int which = 0; which < 2; ++which) {
            std::printf(" %s", which == 0 ? "program" : "peer");
            for (double m : roundMedians[which]) std::printf(" %.3f", m);
        }
        std::printf("\n");
        if (pictures[0].width == size.width && pictures[0].height == size.height &&
            pictures[1].width == size.width && pictures[1].height == size.height) {
            const PictureDiff d = Compare(pictures[0], pictures[1]);
            const int cx = benchsupport::SquareClickX(size.width), cy = benchsupport::SquareClickY(size.height);
            const bool onBoth = pictures[0].At(cx, cy) != benchsupport::kBlue &&
                                pictures[1].At(cx, cy) != benchsupport::kBlue;
            std::printf("           start-up pictures: %ld of %d pixels differ (square or background), outlines "
                        "within %d px, %d rows with the square in one only; click point (%d, %d) on the square in "
                        "%s\n",
                        d.pixels, size.width * size.height, d.outlinePx, d.rowsOnlyOne, cx, cy,
                        onBoth ? "both" : "NOT both");
            std::printf("figure: %s_picture_%dx%d differing_pixels=%ld outline_px=%d rows_in_one=%d click_on_both=%d\n",
                        figureName.c_str(), size.width, size.height, d.pixels, d.outlinePx, d.rowsOnlyOne,
                        onBoth ? 1 : 0);
            if (!onBoth) status = 1;
        } else {
            std::fprintf(stderr, "peer_click_watch: could not read both %dx%d pictures back\n", size.width,
                         size.height);
        }
        std::printf("figure: %s_click_to_screen_%dx%d_ms new_median=%.3f new_p90=%.3f peer_median=%.3f "
                    "peer_p90=%.3f ratio_median=%.2f ratio_p90=%.2f\n",
                    figureName.c_str(), size.width, size.height, a.median, a.p90, b.median, b.p90, Ratio(a.median, b.median),
                    Ratio(a.p90, b.p90));
        std::fflush(stdout);
    }
    return status;
}
