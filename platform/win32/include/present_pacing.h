// When a presented frame may go to the window, and how long a paced present
// may wait afterwards. Pure arithmetic on one clock, no window and no SDL, so
// every backend and the device follow one rule:
//
//   - A frame that changes pixels after a quiet spell (a refresh or more
//     since the last change shown) is shown at once.
//   - One that comes sooner waits for that refresh. The wait ends early when
//     an event arrives for the program; its next frame, drawn from that
//     event too, then takes the waiting frame's place (a mailbox), so what
//     is shown at the refresh is always the newest frame.
//   - A frame that changes nothing is shown to no one and takes no refresh:
//     the program may sleep until the next event, with a slow fallback for
//     anything that changes without input.
//   - A frame of a window nobody can see (minimised, unmapped) is not shown;
//     the program sleeps until an event, such as the window being shown.
//   - A present that fails takes its refresh as a shown one does, so a caller
//     that retries at once retries once a refresh, never in a spin.
//
// Times are nanoseconds of one monotonic clock.
#pragma once

#include <cstdint>
#include <limits>

namespace win32 {

// What a presented frame would do to what the window shows.
enum class FrameChange {
    None,    // the window already shows these pixels
    Pixels,  // some pixels differ (or it is not known that none do)
    Hidden,  // the window cannot be seen
};

// What to do with one presented frame.
struct PaceStep {
    static constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

    bool showNow = false;  // send the frame to the window now
    // Then wait for an event until this time (kNoLimit: for as long as it
    // takes; not after `now`: do not wait).
    std::int64_t waitUntil = 0;
    // Reaching waitUntil with no event means the frame's refresh has come:
    // send it then. An event first: return without sending.
    bool showAtDeadline = false;
};

class PresentPacer {
public:
    // An unchanged frame sleeps at most this long for an event.
    static constexpr std::int64_t kIdleFallbackNs = 250'000'000;

    // `intervals` refreshes of `periodNs` between two shown changes.
    explicit PresentPacer(std::int64_t periodNs = 1'000'000'000 / 60, int intervals = 1)
        : period_(periodNs > 0 ? periodNs : 1), intervals_(intervals > 0 ? intervals : 1) {}

    PaceStep Step(FrameChange change, std::int64_t now) const {
        PaceStep step;
        switch (change) {
            case FrameChange::Hidden:
                step.waitUntil = PaceStep::kNoLimit;
                return step;
            case FrameChange::None:
                step.waitUntil = now + kIdleFallbackNs;
                return step;
            case FrameChange::Pixels:
                break;
        }
        const std::int64_t slot = NextSlot();
        if (now >= slot) {
            step.showNow = true;
            step.waitUntil = now;
        } else {
            step.waitUntil = slot;
            step.showAtDeadline = true;
        }
        return step;
    }

    // A frame went to the window (or failed to) at `when`.
    void Shown(std::int64_t when) {
        lastShown_ = when;
        shownAny_ = true;
    }

    // The earliest time the next change may be shown.
    std::int64_t NextSlot() const {
        if (!shownAny_) return std::numeric_limits<std::int64_t>::min();
        return lastShown_ + period_ * intervals_;
    }

    std::int64_t Period() const { return period_; }

private:
    std::int64_t period_;
    int intervals_;
    std::int64_t lastShown_ = 0;
    bool shownAny_ = false;
};

}  // namespace win32
