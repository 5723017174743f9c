// The device's side of pacing: one Present goes through a gate, which sends
// its frame to the window's display now or at its refresh and then owes the
// wait the rule (present_pacing.h) asks for, through the display face
// (DisplayFace::WaitForInput) so that input for the program ends it. Which
// policy a gate follows is settled once, when it is made:
//   - none: the display does not want the device to pace (headless, the
//     page), or the presentation interval is IMMEDIATE: the frame goes at
//     once and nothing waits;
//   - on change: the rule;
//   - the clock grid (pacing_mode.h): the frame goes at once, then the
//     present sleeps to the next refresh of the grid.
// What the gate remembers of a window (its last shown change, how long the
// program takes to draw) is kept per window, not per device, so a device
// made anew after a resize keeps the window's beat.
//
// No wait trusts the clock: a sleep lasts at most the refresh interval,
// whatever the monotonic clock says (a clock stepped back would otherwise
// freeze the window for the size of the step), the wait for input after an
// unchanged frame has no deadline at all (it ends at the next event, a
// signal among them), and times remembered from before such a step are
// forgotten.
#pragma once

#include <present_pacing.h>
#include <win32_backend.h>

#include <cstdint>
#include <functional>

namespace pacing {

class PresentGate {
public:
    enum class Outcome { Shown, Failed, Held };

    // A present of `window` through `display` (null: no window to present
    // to), on a display whose refresh takes `periodNs`, with the device's
    // presentation interval.
    PresentGate(HWND window, win32::DisplayFace* display, std::int64_t periodNs, unsigned presentationInterval);
    PresentGate(const PresentGate&) = delete;
    PresentGate& operator=(const PresentGate&) = delete;

    HWND Window() const { return window_; }
    win32::DisplayFace* Display() const { return display_; }

    // Sends `frame` (display not null): at once, or, on change, held until
    // just before its refresh and sent then. Input for the program by that
    // time leaves it unsent (Held): the next present brings a frame drawn
    // from that input in its place.
    Outcome Deliver(const win32::FrameImage& frame);
    // The end of the present, whatever became of it (`failed`: it fails):
    // the wait it still owes.
    // Work for an idle program (the device gives its buffers' memory back):
    // `has` tells whether there is any, `run` does it. It runs once the
    // program is known to be idle: after kIdleAfterNs with no input, before
    // the wait without limit (one wake-up that ends the spell's wait, never
    // in the pauses of a drag), or at once when this gate never waits.
    struct IdleWork {
        std::function<bool()> has;
        std::function<void()> run;
    };
    static constexpr std::int64_t kIdleAfterNs = 200'000'000;
    void Finish(bool failed, const IdleWork& idle = {});

private:
    enum class Policy { None, OnChange, ClockGrid };

    // On change: no frame reached Deliver (a hidden window's frame only
    // recorded, or the present failed before reaching the window).
    void NothingDelivered(bool failed);
    // After a refused present: from the second in a row, wait for an event
    // (or a slow retry) instead of retrying every refresh.
    void WaitForChangeAfterRefusal(std::int64_t now);
    void WaitAfter(const IdleWork& idle);
    // Sleeps until `until` (when later than now), then tells whether input
    // is waiting for the program.
    bool SleepThenInput(std::int64_t until);
    void NoteDrawn(std::int64_t now);
    void TakeSlot(std::int64_t slot);
    void SleepToTheGrid();
    // The refreshes between two shown changes, in nanoseconds.
    std::int64_t Interval() const;
    // Every sleep of a present is bounded by that, whatever the clock did.
    void SleepAtMostAnInterval(std::int64_t until);

    HWND window_;
    win32::DisplayFace* display_;
    Policy policy_;
    int intervals_;
    PresentPacer pacer_;
    PaceStep after_{};  // the sleep and wait owed after the frame
    bool delivered_ = false;
};

// Forgets what gates remember of each window (between test cases).
void ForgetWindowPacesForTesting();

}  // namespace pacing
