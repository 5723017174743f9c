#include "present_pacer.h"

#include "testing/d3d9_pacing.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

namespace d3d9sw {
namespace {

std::int64_t MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Constant-initialised, so a setter that runs before main is safe.
PacingMode g_mode = PacingMode::OnChange;
PaceClock g_clock = nullptr;

// What pacing remembers of each window: when it last showed a change, and
// how long the program took to draw after a held frame's wait ended. An
// entry untouched for longer than any refresh interval says nothing a
// missing one does not, so old ones are dropped and the table stays as
// small as the number of windows presenting.
struct WindowPace {
    HWND window = nullptr;
    bool shownAny = false;
    std::int64_t lastShown = 0;
    std::int64_t wokeAt = 0;  // a present returned then for input; 0: none
    std::int64_t drawNs = 0;  // from that return to the next frame's delivery
    std::int64_t touched = 0;
    int refusedInARow = 0;  // presents the window's display refused since one it took
};
std::vector<WindowPace>& Paces() {
    static std::vector<WindowPace> table;
    return table;
}
constexpr std::int64_t kForgetAfterNs = 5'000'000'000;  // four refreshes at 1 Hz, and some

WindowPace& PaceOf(HWND window, std::int64_t now) {
    std::vector<WindowPace>& table = Paces();
    std::erase_if(table, [&](const WindowPace& e) { return e.window != window && now - e.touched > kForgetAfterNs; });
    for (WindowPace& entry : table) {
        if (entry.window == window) {
            entry.touched = now;
            return entry;
        }
    }
    table.push_back(WindowPace{.window = window, .touched = now});
    return table.back();
}

void RealSleepUntil(std::int64_t until) {
    const timespec at{static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
PaceSleep g_sleep = nullptr;

void SleepUntil(std::int64_t until) {
    if (g_sleep != nullptr) g_sleep(until);
    else RealSleepUntil(until);
}

}  // namespace

void SetPacingMode(PacingMode mode) { g_mode = mode; }
PacingMode CurrentPacingMode() { return g_mode; }
void SetPaceClockForTesting(PaceClock clock, PaceSleep sleepUntil) {
    g_clock = clock;
    g_sleep = sleepUntil;
}
void ForgetWindowPacesForTesting() { Paces().clear(); }

std::int64_t PaceNow() { return g_clock != nullptr ? g_clock() : MonotonicNow(); }

PresentGate::PresentGate(HWND window, std::int64_t periodNs, int intervals)
    : window_(window), pacer_(periodNs, intervals) {
    WindowPace& pace = PaceOf(window, PaceNow());
    if (pace.shownAny) pacer_.Shown(pace.lastShown);
    pacer_.Drew(pace.drawNs);
}

PresentGate::Outcome PresentGate::Deliver(win32::DisplayFace& display, const win32::FrameImage& frame) {
    delivered_ = true;
    const std::int64_t now = PaceNow();
    NoteDrawn(now);
    win32::FrameChange change = win32::FrameChange::Pixels;
    if (frame.damage.known && frame.damage.rectCount == 0) {
        change = win32::FrameChange::None;
    } else if (!display.NativeWindowVisible(window_)) {
        change = win32::FrameChange::Hidden;
    }
    const win32::PaceStep step = pacer_.Step(change, now);
    if (change != win32::FrameChange::Pixels) {
        // The backend still gets it: it sends nothing for an unchanged frame,
        // unless its window lost what it showed (an expose it could not
        // repaint), and a backend that keeps frames needs every one.
        if (!display.Present(window_, frame)) {
            TakeSlot(now);
            WaitForChangeAfterRefusal(now);
            return Outcome::Failed;
        }
        PaceOf(window_, now).refusedInARow = 0;
        after_ = step;
        return Outcome::Shown;
    }
    if (step.showAfterSleep && SleepThenInput(display, step.sleepUntil)) return Outcome::Held;
    const bool ok = display.Present(window_, frame);
    TakeSlot(step.takesSlot);
    if (!ok) {
        // The retry is paced by the refresh it took.
        WaitForChangeAfterRefusal(PaceNow());
        return Outcome::Failed;
    }
    PaceOf(window_, step.takesSlot).refusedInARow = 0;
    after_ = pacer_.AfterShown();
    return Outcome::Shown;
}

void PresentGate::WaitForChangeAfterRefusal(std::int64_t now) {
    // A window whose picture the display will not take (too large for the
    // memory left) is refused again and again while nothing changes. After
    // a second refusal in a row the present waits for an event (a smaller
    // size, say), with the idle fallback, instead of retrying every refresh.
    if (++PaceOf(window_, now).refusedInARow < 2) return;
    after_ = win32::PaceStep{};
    after_.waitUntil = now + win32::PresentPacer::kIdleFallbackNs;
}

void PresentGate::NothingDelivered(win32::DisplayFace& /*display*/, bool failed) {
    const std::int64_t now = PaceNow();
    if (!failed) {
        after_ = pacer_.Step(win32::FrameChange::Hidden, now);
        return;
    }
    // A failure takes a refresh as a shown change does.
    const win32::PaceStep step = pacer_.Step(win32::FrameChange::Pixels, now);
    if (step.showAfterSleep) SleepUntil(step.sleepUntil);
    TakeSlot(step.takesSlot);
}

void PresentGate::WaitAfter(win32::DisplayFace& display) {
    const win32::PaceStep step = after_;
    after_ = win32::PaceStep{};
    if (SleepThenInput(display, step.sleepUntil) || step.waitUntil == 0) return;
    if (step.waitUntil == win32::PaceStep::kNoLimit) {
        display.WaitForInput(-1);
        return;
    }
    const std::int64_t now = PaceNow();
    if (step.waitUntil > now) display.WaitForInput(step.waitUntil - now);
}

bool PresentGate::SleepThenInput(win32::DisplayFace& display, std::int64_t until) {
    if (until <= PaceNow()) return false;
    SleepUntil(until);
    if (!display.WaitForInput(0)) return false;
    // The program is woken to draw: how long it takes sets the next margin.
    PaceOf(window_, until).wokeAt = PaceNow();
    return true;
}

void PresentGate::NoteDrawn(std::int64_t now) {
    WindowPace& pace = PaceOf(window_, now);
    if (pace.wokeAt != 0) {
        pace.drawNs = now - pace.wokeAt;
        pacer_.Drew(pace.drawNs);
    }
    pace.wokeAt = 0;
}

void PresentGate::TakeSlot(std::int64_t slot) {
    pacer_.Shown(slot);
    WindowPace& pace = PaceOf(window_, slot);
    pace.shownAny = true;
    pace.lastShown = slot;
}

int RefreshIntervals(UINT presentationInterval) {
    switch (presentationInterval) {
        case D3DPRESENT_INTERVAL_TWO: return 2;
        case D3DPRESENT_INTERVAL_THREE: return 3;
        case D3DPRESENT_INTERVAL_FOUR: return 4;
        default: return 1;
    }
}

}  // namespace d3d9sw
