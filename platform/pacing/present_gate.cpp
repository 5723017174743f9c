#include <present_gate.h>

#include <d3d9.h>
#include <pace_clock.h>
#include <pacing_mode.h>

#include <algorithm>
#include <vector>

namespace pacing {
namespace {

// Constant-initialised, so a setter that runs before main is safe.
PacingMode g_mode = PacingMode::OnChange;

// What pacing remembers of each window: when it last showed a change, and
// how long the program took to draw after a held frame's wait ended; on the
// clock grid, the last refresh it slept to. An entry untouched for longer
// than any refresh interval says nothing a missing one does not, so old ones
// are dropped and the table stays as small as the number of windows
// presenting.
struct WindowPace {
    HWND window = nullptr;
    bool shownAny = false;
    std::int64_t lastShown = 0;
    std::int64_t wokeAt = 0;  // a present returned then for input; 0: none
    std::int64_t drawNs = 0;  // from that return to the next frame's delivery
    std::int64_t gridDeadline = 0;
    std::int64_t touched = 0;
    int refusedInARow = 0;  // presents the window's display refused since one it took
};
std::vector<WindowPace>& Paces() {
    static std::vector<WindowPace> table;
    return table;
}
constexpr std::int64_t kForgetAfterNs = 5'000'000'000;  // four refreshes at 1 Hz, and some
// How soon a picture the display keeps refusing is tried again while
// nothing changes: slow, since it is only for memory that came free.
constexpr std::int64_t kRefusedRetryNs = 250'000'000;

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

// Refreshes between two shown changes for a presentation interval; 0 for
// IMMEDIATE, which is not paced at all.
int RefreshIntervals(unsigned presentationInterval) {
    switch (presentationInterval) {
        case D3DPRESENT_INTERVAL_IMMEDIATE: return 0;
        case D3DPRESENT_INTERVAL_TWO: return 2;
        case D3DPRESENT_INTERVAL_THREE: return 3;
        case D3DPRESENT_INTERVAL_FOUR: return 4;
        default: return 1;
    }
}

}  // namespace

void SetPacingMode(PacingMode mode) { g_mode = mode; }
PacingMode CurrentPacingMode() { return g_mode; }
void ForgetWindowPacesForTesting() { Paces().clear(); }

PresentGate::PresentGate(HWND window, win32::DisplayFace* display, std::int64_t periodNs,
                         unsigned presentationInterval)
    : window_(window),
      display_(display),
      policy_(Policy::None),
      intervals_(RefreshIntervals(presentationInterval)),
      pacer_(periodNs, intervals_) {
    if (display_ == nullptr || display_->Pacing() != win32::PresentPacing::Device || intervals_ == 0) return;
    policy_ = CurrentPacingMode() == PacingMode::ClockGrid ? Policy::ClockGrid : Policy::OnChange;
    if (policy_ != Policy::OnChange) return;
    const std::int64_t now = Now();
    WindowPace& pace = PaceOf(window, now);
    // A change shown later than the refresh after now, or a wake-up after
    // now, means the clock stepped back: what was remembered says nothing.
    if (pace.shownAny && pace.lastShown > now + Interval()) pace.shownAny = false;
    if (pace.wokeAt > now) pace.wokeAt = 0;
    if (pace.shownAny) pacer_.Shown(pace.lastShown);
    pacer_.Drew(pace.drawNs);
}

std::int64_t PresentGate::Interval() const { return pacer_.Period() * intervals_; }

void PresentGate::SleepAtMostAnInterval(std::int64_t until) {
    SleepUntil(std::min(until, Now() + Interval()));
}

PresentGate::Outcome PresentGate::Deliver(const win32::FrameImage& frame) {
    if (policy_ != Policy::OnChange) return display_->Present(window_, frame) ? Outcome::Shown : Outcome::Failed;
    delivered_ = true;
    const std::int64_t now = Now();
    NoteDrawn(now);
    FrameChange change = FrameChange::Pixels;
    if (frame.damage.known && frame.damage.rectCount == 0) {
        change = FrameChange::None;
    } else if (!display_->NativeWindowVisible(window_)) {
        change = FrameChange::Hidden;
    }
    const PaceStep step = pacer_.Step(change, now);
    if (change != FrameChange::Pixels) {
        // The backend still gets it: it sends nothing for an unchanged frame,
        // unless its window lost what it showed (an expose it could not
        // repaint), and a backend that keeps frames needs every one.
        if (!display_->Present(window_, frame)) {
            TakeSlot(now);
            WaitForChangeAfterRefusal(now);
            return Outcome::Failed;
        }
        PaceOf(window_, now).refusedInARow = 0;
        after_ = step;
        return Outcome::Shown;
    }
    if (step.showAfterSleep && SleepThenInput(step.sleepUntil)) return Outcome::Held;
    const bool ok = display_->Present(window_, frame);
    TakeSlot(step.takesSlot);
    if (!ok) {
        // The retry is paced by the refresh it took.
        WaitForChangeAfterRefusal(Now());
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
    // size, say) instead of retrying every refresh; memory that comes free
    // meanwhile is tried again after kRefusedRetryNs.
    if (++PaceOf(window_, now).refusedInARow < 2) return;
    after_ = PaceStep{};
    after_.waitUntil = now + kRefusedRetryNs;
}

void PresentGate::Finish(bool failed, const IdleWork& idle) {
    switch (policy_) {
        case Policy::None:
            if (idle.has && idle.has()) idle.run();
            return;
        case Policy::ClockGrid:
            if (idle.has && idle.has()) idle.run();
            // Failed or not, a present on a real screen takes a refresh: a
            // caller that resets and tries again at once (as the framework
            // does) then retries once a refresh instead of spinning a core.
            SleepToTheGrid();
            return;
        case Policy::OnChange:
            // A success that reached no window only recorded a hidden window's frame.
            if (!delivered_) NothingDelivered(failed);
            WaitAfter(idle);
            return;
    }
}

void PresentGate::NothingDelivered(bool failed) {
    const std::int64_t now = Now();
    if (!failed) {
        after_ = pacer_.Step(FrameChange::Hidden, now);
        return;
    }
    // A failure takes a refresh as a shown change does.
    const PaceStep step = pacer_.Step(FrameChange::Pixels, now);
    if (step.showAfterSleep) SleepAtMostAnInterval(step.sleepUntil);
    TakeSlot(step.takesSlot);
}

void PresentGate::WaitAfter(const IdleWork& idle) {
    const PaceStep step = after_;
    after_ = PaceStep{};
    if (SleepThenInput(step.sleepUntil) || step.waitUntil == 0) return;
    if (step.waitUntil == PaceStep::kNoLimit) {
        if (idle.has && idle.has()) {
            if (display_->WaitForInput(kIdleAfterNs)) return;  // input came meanwhile: not idle
            idle.run();
        }
        display_->WaitForInput(-1);
        return;
    }
    const std::int64_t now = Now();
    // A timed wait (only a picture the display keeps refusing has one: an
    // unchanged frame waits without limit, for an event) lasts at most its
    // own span, whatever the clock did.
    const std::int64_t until = std::min(step.waitUntil, now + kRefusedRetryNs);
    if (until > now) display_->WaitForInput(until - now);
}

bool PresentGate::SleepThenInput(std::int64_t until) {
    if (until <= Now()) return false;
    SleepAtMostAnInterval(until);
    if (!display_->WaitForInput(0)) return false;
    // The program is woken to draw: how long it takes sets the next margin.
    PaceOf(window_, until).wokeAt = Now();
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

void PresentGate::SleepToTheGrid() {
    const std::int64_t now = Now();
    WindowPace& pace = PaceOf(window_, now);
    // A deadline past the next interval is one the clock stepped back from.
    if (pace.gridDeadline > now + Interval()) pace.gridDeadline = 0;
    // Absolute deadlines keep the pace exact.
    pace.gridDeadline = NextRefresh(now, pace.gridDeadline, pacer_.Period(), intervals_);
    SleepAtMostAnInterval(pace.gridDeadline);
}

}  // namespace pacing
