// The outside watchers' way to start a program in its window and to time
// clicks on the square from the X server's side, shared by the watchers
// that compare the program with another build or with the SDL peer.
#pragma once

#include "clock.h"

#include <x11_client.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace benchsupport {

using XClient = x11test::X11Client;

inline constexpr const char* kWindowTitle = "Quorvalene";
inline constexpr std::uint32_t kBlue = 0x0000FF;
inline constexpr std::int64_t kPatienceNs = 20'000'000'000;

inline void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Polls every `pollUs` until `done` or the patience (from t0) runs out; the
// time since t0 in ms, or -1.
template <class Done>
double WaitMs(Done done, std::int64_t t0 = NowNs(), int pollUs = 200) {
    while (NowNs() - t0 < kPatienceNs) {
        if (done()) return Ms(NowNs() - t0);
        std::this_thread::sleep_for(std::chrono::microseconds(pollUs));
    }
    return -1;
}

// Two corners of the client area read back blue: a frame of this size is on the server.
bool ShowsBlue(XClient& x, XClient::Window w, int width, int height);

// Waits until no window titled kWindowTitle is left on the server: a
// process that has just ended may still have its window there for a moment,
// and the next program's window is found by the same title. False when one
// stays past the patience.
bool NoWindowLeft(XClient& x);

// Starts `program` once NoWindowLeft, finds its window by title, moves it to the screen's
// corner at width x height and waits for a frame of that size on the
// server. The process id, or -1 (the process stopped again) when no such
// frame came.
pid_t StartInWindow(XClient& x, const std::string& program, int width, int height, XClient::Window* window);

// The point the watchers click: on the square in the start-up view at every size.
inline int SquareClickX(int width) { return width / 2; }
inline int SquareClickY(int height) { return static_cast<int>(0.42 * height); }

struct ClickPace {
    int minGapUs = 20000, maxGapUs = 30000;  // after each change shown, off any refresh grid
    int pollUs = 200;                        // how often the pixel is read back
};

// Click to screen, `clicks` times: the time from just before an XTest left
// press and release at (x, y) (the pointer is moved there first) until the
// pixel there reads back a colour other than before, in ms. Clicks whose
// change never came are left out.
std::vector<double> ClickToScreen(XClient& x, XClient::Window w, int px, int py, int clicks, const ClickPace& pace,
                                  std::mt19937* rng);

}  // namespace benchsupport
