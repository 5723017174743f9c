#include "present_pacer.h"

#include "testing/d3d9_pacing.h"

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

// When each window last showed a change. An entry older than any refresh
// interval says nothing a missing one does not, so old ones are dropped and
// the table stays as small as the number of windows changing at once.
struct ShownChange {
    HWND window;
    std::int64_t when;
};
std::vector<ShownChange>& ShownChanges() {
    static std::vector<ShownChange> table;
    return table;
}
constexpr std::int64_t kForgetAfterNs = 5'000'000'000;  // four refreshes at 1 Hz, and some

const ShownChange* LastShownChange(HWND window) {
    for (const ShownChange& entry : ShownChanges()) {
        if (entry.window == window) return &entry;
    }
    return nullptr;
}

void NoteShownChange(HWND window, std::int64_t when) {
    std::vector<ShownChange>& table = ShownChanges();
    std::erase_if(table, [&](const ShownChange& e) { return e.window == window || when - e.when > kForgetAfterNs; });
    table.push_back(ShownChange{window, when});
}

}  // namespace

void SetPacingMode(PacingMode mode) { g_mode = mode; }
PacingMode CurrentPacingMode() { return g_mode; }
void SetPaceClockForTesting(PaceClock clock) { g_clock = clock; }
void ForgetShownChangesForTesting() { ShownChanges().clear(); }

std::int64_t PaceNow() { return g_clock != nullptr ? g_clock() : MonotonicNow(); }

PresentGate::PresentGate(HWND window, std::int64_t periodNs, int intervals)
    : window_(window), pacer_(periodNs, intervals) {
    if (const ShownChange* last = LastShownChange(window)) pacer_.Shown(last->when);
}

PresentGate::Outcome PresentGate::Deliver(win32::Backend& backend, const win32::FrameImage& frame) {
    delivered_ = true;
    const std::int64_t now = PaceNow();
    win32::FrameChange change = win32::FrameChange::Pixels;
    if (frame.damage.known && frame.damage.rectCount == 0) {
        change = win32::FrameChange::None;
    } else if (!backend.NativeWindowVisible(window_)) {
        change = win32::FrameChange::Hidden;
    }
    const win32::PaceStep step = pacer_.Step(change, now);
    if (change != win32::FrameChange::Pixels) {
        // The backend still gets it: it sends nothing for an unchanged frame,
        // unless its window lost what it showed (an expose it could not
        // repaint), and a backend that keeps frames needs every one.
        if (!backend.Present(window_, frame)) {
            TakeSlot(now);
            return Outcome::Failed;
        }
        waitAfter_ = step.waitUntil;
        return Outcome::Shown;
    }
    std::int64_t shownAt = now;
    if (!step.showNow) {
        if (WaitUntil(backend, step.waitUntil)) return Outcome::Held;
        shownAt = step.waitUntil;
    }
    const bool ok = backend.Present(window_, frame);
    TakeSlot(shownAt);
    return ok ? Outcome::Shown : Outcome::Failed;
}

void PresentGate::NothingDelivered(win32::Backend& backend, bool failed) {
    const std::int64_t now = PaceNow();
    if (!failed) {
        waitAfter_ = pacer_.Step(win32::FrameChange::Hidden, now).waitUntil;
        return;
    }
    // A failure takes a refresh as a shown change does.
    const win32::PaceStep step = pacer_.Step(win32::FrameChange::Pixels, now);
    if (step.showNow) {
        TakeSlot(now);
    } else if (!WaitUntil(backend, step.waitUntil)) {
        TakeSlot(step.waitUntil);
    }
}

void PresentGate::WaitAfter(win32::Backend& backend) {
    if (waitAfter_ != 0) WaitUntil(backend, waitAfter_);
    waitAfter_ = 0;
}

bool PresentGate::WaitUntil(win32::Backend& backend, std::int64_t until) {
    const std::int64_t now = PaceNow();
    if (until == win32::PaceStep::kNoLimit) {
        // A backend with no events of its own could never end that wait.
        if (backend.CanWaitForEvents()) return backend.WaitForEvent(-1);
        until = now + win32::PresentPacer::kIdleFallbackNs;
    }
    if (until <= now) return false;
    return backend.WaitForEvent(until - now);
}

void PresentGate::TakeSlot(std::int64_t when) {
    pacer_.Shown(when);
    NoteShownChange(window_, when);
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
