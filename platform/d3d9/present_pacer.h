// The device's side of the pacing rule in present_pacing.h: when a paced
// Present sends its frame, how long it waits, and the wait itself, through
// the window's display face (DisplayFace::WaitForInput) so that input for the
// program ends it. The last change shown is remembered per window, not per
// device, so a device made anew after a resize keeps the window's beat.
#pragma once

#include <d3d9.h>
#include <present_pacing.h>
#include <win32_backend.h>

#include <cstdint>

namespace d3d9sw {

std::int64_t PaceNow();
// Refreshes between two shown changes for a presentation interval (IMMEDIATE
// is not paced at all; the caller never asks).
int RefreshIntervals(UINT presentationInterval);

// Sends one prepared frame for a paced Present, now or at its refresh, and
// says how long the present may wait after it.
class PresentGate {
public:
    enum class Outcome { Shown, Failed, Held };

    PresentGate(HWND window, std::int64_t periodNs, int intervals);

    // Shows `frame` now, or holds it until just before its refresh and shows
    // it then; input for the program by that time leaves it unsent (Held):
    // the next present brings a frame drawn from that input in its place.
    // After a frame is shown, WaitAfter sleeps until the program should draw
    // for the next refresh.
    Outcome Deliver(win32::DisplayFace& display, const win32::FrameImage& frame);
    // No frame reached Deliver: the window was hidden (the frame only
    // recorded) or the present failed before reaching the window.
    void NothingDelivered(win32::DisplayFace& display, bool failed);
    // The wait the present still owes after its frame, if any.
    void WaitAfter(win32::DisplayFace& display);
    bool Delivered() const { return delivered_; }

private:
    // Sleeps until `until` (when later than now), then tells whether input
    // is waiting for the program.
    bool SleepThenInput(win32::DisplayFace& display, std::int64_t until);
    void NoteDrawn(std::int64_t now);
    void WaitForChangeAfterRefusal(std::int64_t now);
    void TakeSlot(std::int64_t slot);

    HWND window_;
    win32::PresentPacer pacer_;
    win32::PaceStep after_{};  // the sleep and wait owed after the frame
    bool delivered_ = false;
};

}  // namespace d3d9sw
