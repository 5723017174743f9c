// When a presented frame may go to the window, and how long a paced present
// may wait afterwards. Pure arithmetic on one clock, no window and no SDL, so
// every backend and the device follow one rule (present_gate.h applies it
// for the device; pace_clock.h is the clock):
//
//   - A frame that changes pixels after a quiet spell (a refresh or more
//     since the last change shown) is shown at once. Then the present sleeps
//     until just before the next refresh, less the draw margin (a
//     millisecond and twice the program's last draw): no change could be
//     shown sooner, and the program then draws once from all the input that
//     came meanwhile, not once an event (a drag sends hundreds a second).
//   - One that comes sooner than the margin before that refresh is held:
//     the present sleeps until then, and with input waiting it returns
//     without showing, so the frame drawn from that input takes the held
//     one's place (a mailbox) and is shown at once. With none, the held
//     frame is shown then. Either takes that refresh.
//   - A frame that changes nothing is shown to no one and takes no refresh:
//     the program sleeps until the next event, with no timer at all, so an
//     idle window costs nothing. Within a refresh of a shown change it first
//     sleeps out the refresh, less the draw margin, as no new change could
//     be shown sooner. Everything that can change the picture or end the
//     program is an event that ends the wait: input, a size, a close, a
//     signal (SIGINT, SIGTERM, SIGHUP arrive as a close), the display lost.
//     A program whose picture changes with time and not input (an
//     animation, a clock) must not present an unchanged frame while it
//     waits for its next change: that present returns only at the next
//     event. It presents with D3DPRESENT_INTERVAL_IMMEDIATE, which never
//     waits, and keeps its own time; or it posts itself a message before
//     the present, as a message already queued ends the wait at once.
//   - A frame of a window nobody can see (minimised, unmapped) is not shown;
//     the program sleeps until an event, such as the window being shown.
//   - A present that fails takes its refresh as a shown one does, so a caller
//     that retries at once retries once a refresh, never in a spin. After the
//     window's display refused two in a row the present waits for an event
//     (trying again after a quarter second, for memory that came free):
//     refused while nothing changes, it would be refused again.
//
// The measuring programs can ask for the pacing before this rule instead,
// the clock grid (NextRefresh, at the end): every present sends its frame,
// then sleeps to the next refresh whatever arrives meanwhile.
//
// Times are nanoseconds of one monotonic clock.
//
// The page (backend_web.cpp, web_pacing.h) asks the same Step, on the browser's clock; what
// differs there is only what a browser allows: a sleep ends at an animation
// frame (inside the one the program draws for, so what it puts shows at that
// refresh), and a change put outside one takes the next one's refresh.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace pacing {

// The rate presents are paced to when the display reports none, or one no
// display has: the commonest refresh rate.
inline constexpr int kFallbackRefreshHz = 60;

// The time between two refreshes of a display that reports `hz` (0 or an
// implausible rate: the fallback's).
inline constexpr std::int64_t RefreshPeriodNs(int hz) {
    return 1'000'000'000 / (hz > 0 && hz <= 1000 ? hz : kFallbackRefreshHz);
}

// What a presented frame would do to what the window shows.
enum class FrameChange {
    None,    // the window already shows these pixels
    Pixels,  // some pixels differ (or it is not known that none do)
    Hidden,  // the window cannot be seen
};

// What to do with one presented frame, in this order.
struct PaceStep {
    static constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

    // First sleep until then, not woken by events (none can be shown sooner);
    // not after `now`: no sleep.
    std::int64_t sleepUntil = 0;
    // A held frame: after that sleep, input waiting for the program means a
    // newer frame is coming (return without showing); else show it.
    bool showAfterSleep = false;
    bool showNow = false;  // send the frame now
    // The refresh a frame sent now or after the sleep takes (for Shown).
    std::int64_t takesSlot = 0;
    // An unshown frame: then wait for an event until this time (kNoLimit:
    // for as long as it takes; not after `now`: do not wait).
    std::int64_t waitUntil = 0;
};

class PresentPacer {
public:
    static constexpr std::int64_t kMinDrawMarginNs = 1'000'000;

    // `intervals` refreshes of `periodNs` between two shown changes.
    explicit PresentPacer(std::int64_t periodNs = RefreshPeriodNs(kFallbackRefreshHz), int intervals = 1)
        : period_(periodNs > 0 ? periodNs : 1), intervals_(intervals > 0 ? intervals : 1) {}

    PaceStep Step(FrameChange change, std::int64_t now) const {
        PaceStep step;
        const std::int64_t slot = NextSlot();
        const std::int64_t drawBy = slot == kNever ? kNever : slot - DrawMargin();
        switch (change) {
            case FrameChange::Hidden:
                step.waitUntil = PaceStep::kNoLimit;
                return step;
            case FrameChange::None:
                step.sleepUntil = drawBy;
                step.waitUntil = PaceStep::kNoLimit;
                return step;
            case FrameChange::Pixels:
                break;
        }
        step.takesSlot = std::max(now, slot);
        if (now >= drawBy) {
            step.showNow = true;
        } else {
            step.sleepUntil = drawBy;
            step.showAfterSleep = true;
        }
        return step;
    }

    // After a frame was shown (Shown already told): sleep until the program
    // should draw for the next refresh.
    PaceStep AfterShown() const {
        PaceStep step;
        step.sleepUntil = NextSlot() - DrawMargin();
        return step;
    }

    // A frame went to the window (or failed to), taking the refresh `slot`.
    void Shown(std::int64_t slot) {
        lastShown_ = slot;
        shownAny_ = true;
    }
    // The program took `ns` to draw after a present returned for input.
    void Drew(std::int64_t ns) { drawNs_ = ns > 0 ? ns : 0; }

    // The earliest refresh the next change may take (kNever before the first).
    std::int64_t NextSlot() const { return shownAny_ ? lastShown_ + period_ * intervals_ : kNever; }
    // How long before that refresh the program is woken to draw for it.
    std::int64_t DrawMargin() const { return std::min(kMinDrawMarginNs + 2 * drawNs_, period_ / 2); }
    std::int64_t Period() const { return period_; }

    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min() / 2;

private:
    std::int64_t period_;
    int intervals_;
    std::int64_t lastShown_ = 0;
    bool shownAny_ = false;
    std::int64_t drawNs_ = 0;
};

// --- The clock grid ---------------------------------------------------------
// Refreshes fall on one fixed grid of the monotonic clock (multiples of the
// period), shared by every device, as a display's refreshes are: a device
// made anew after a resize keeps the beat instead of waiting a whole period
// from wherever it started.
//
// The first refresh strictly after `now` that is at least `intervals`
// periods after `last` (the previous deadline; 0 for none). Period > 0,
// intervals >= 1. A caller that fell behind gets the next refresh, not a run
// of past ones to catch up with.
inline std::int64_t NextRefresh(std::int64_t now, std::int64_t last, std::int64_t period, int intervals) {
    std::int64_t next = (now / period + 1) * period;
    if (last > 0) {
        const std::int64_t earliest = last + period * intervals;
        if (earliest > next) next = (earliest + period - 1) / period * period;
    }
    return next;
}

}  // namespace pacing
