// The browser backend's use of the pacing rule (present_pacing.h): what it
// remembers between presents and how it turns the rule's steps into the
// page's waits. Pure arithmetic on the page's clock (performance.now() in
// nanoseconds; inside an animation frame, that frame's time), so it builds
// and is tested natively though only the web build runs it.
//
// What the page differs in, as the rule's header says: a sleep ends at the
// first animation frame at or after its time, and a change put outside an
// animation frame shows at the next one, whose time the page learns only
// when it runs. Until then the refresh that change took is not known: the
// rule is told a refresh from the put (the latest it can be), and a sleep is
// counted from that refresh once the page knows it.
#pragma once

#include <present_pacing.h>
#include <win32_backend.h>

#include <cstdint>

namespace web {

// What the page knows at one moment.
struct PageTime {
    std::int64_t now = 0;       // its clock
    std::int64_t periodNs = 0;  // the refresh period measured; 0: not yet
    std::int64_t shownAt = -1;  // the refresh the last put showed at; < 0: not come yet
};

// A wait for an animation frame: the first at or after `until`, counted from
// the refresh the last put showed at when `afterShown`.
struct RefreshWait {
    std::int64_t until = 0;
    bool afterShown = false;
};

class PagePacing {
public:
    // The rule, with what the page knows now.
    pacing::PaceStep Step(pacing::FrameChange change, const PageTime& page) {
        Learn(page);
        pacing::PresentPacer pacer(Period(page));
        if (shownAny_) pacer.Shown(lastShown_);
        pacer.Drew(drawNs_);
        return pacer.Step(change, page.now);
    }

    // How the page sleeps until `step.sleepUntil` (after a Step).
    RefreshWait SleepFor(const pacing::PaceStep& step) const {
        if (shownPending_) return RefreshWait{step.sleepUntil - lastShown_, true};
        return RefreshWait{step.sleepUntil, false};
    }

    // A change went to the canvas (or failed to): the refresh it takes.
    void Put(const PageTime& page) {
        shownAny_ = true;
        shownPending_ = page.shownAt < 0;
        lastShown_ = shownPending_ ? page.now + Period(page) : page.shownAt;
    }

    // A held frame gave way to newer input at `realNow`; the next present,
    // at `realNow` then, says how long the program drew in between.
    void GaveWay(std::int64_t realNow) { wokeAt_ = realNow; }
    void Presenting(std::int64_t realNow) {
        if (wokeAt_ > 0) drawNs_ = realNow - wokeAt_;
        wokeAt_ = 0;
    }

    void Reset() { *this = PagePacing{}; }

    static std::int64_t Period(const PageTime& page) {
        return page.periodNs > 0 ? page.periodNs : 1'000'000'000 / win32::kFallbackRefreshHz;
    }

private:
    // The refresh a put outside an animation frame showed at, once known.
    void Learn(const PageTime& page) {
        if (shownPending_ && page.shownAt >= 0) {
            lastShown_ = page.shownAt;
            shownPending_ = false;
        }
    }

    bool shownAny_ = false;
    bool shownPending_ = false;  // lastShown_ is the latest it can be, not known yet
    std::int64_t lastShown_ = 0;
    std::int64_t drawNs_ = 0;
    std::int64_t wokeAt_ = 0;  // a held frame gave way then (real time); 0: none
};

}  // namespace web
