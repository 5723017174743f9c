// The browser backend's use of the pacing rule (web_pacing.h), on a made-up
// page: refreshes every 16.67 ms from t = 1 s, a change put outside an
// animation frame showing at the next one, whose time the page learns only
// when it runs.
#include <web_pacing.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using pacing::FrameChange;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kPeriod = 1'000'000'000 / 60;
constexpr std::int64_t kMargin = pacing::PresentPacer::kMinDrawMarginNs;

// The time of refresh k.
constexpr std::int64_t Refresh(int k) { return 1'000 * kMs + k * kPeriod; }

web::PageTime At(std::int64_t now, std::int64_t shownAt = -1) { return web::PageTime{now, kPeriod, shownAt}; }

TEST(WebPacing, AChangeAfterAQuietSpellGoesAtOnce) {
    web::PagePacing pacing;
    EXPECT_TRUE(pacing.Step(FrameChange::Pixels, At(Refresh(0) + 5 * kMs)).showNow) << "the first change";
    pacing.Put(At(Refresh(0) + 5 * kMs, Refresh(0)));  // put inside refresh 0
    EXPECT_TRUE(pacing.Step(FrameChange::Pixels, At(Refresh(1))).showNow) << "a refresh later";
}

// A change put outside an animation frame: until the page knows the
// refresh it showed at, the sleep after it is counted from that refresh.
TEST(WebPacing, ASleepAfterAPutOutsideAFrameCountsFromTheRefreshItShowsAt) {
    web::PagePacing pacing;
    const std::int64_t put = Refresh(0) + 5 * kMs;
    ASSERT_TRUE(pacing.Step(FrameChange::Pixels, At(put)).showNow);
    pacing.Put(At(put));  // the page: not shown yet
    const pacing::PaceStep unchanged = pacing.Step(FrameChange::None, At(put));
    ASSERT_GT(unchanged.sleepUntil, put);
    const web::RefreshWait wait = pacing.SleepFor(unchanged);
    EXPECT_TRUE(wait.afterShown);
    EXPECT_EQ(wait.until, kPeriod - kMargin) << "a refresh after the one it shows at, less the margin";

    // Refresh 1 comes and shows it: the rule now sleeps until just before 2.
    const pacing::PaceStep inOne = pacing.Step(FrameChange::None, At(Refresh(1), Refresh(1)));
    EXPECT_EQ(inOne.sleepUntil, Refresh(2) - kMargin);
    EXPECT_FALSE(pacing.SleepFor(inOne).afterShown);
    EXPECT_EQ(pacing.SleepFor(inOne).until, Refresh(2) - kMargin);

    // Refresh 2: the input that came meanwhile is drawn and goes at once.
    EXPECT_LE(pacing.Step(FrameChange::None, At(Refresh(2), Refresh(1))).sleepUntil, Refresh(2));
    EXPECT_TRUE(pacing.Step(FrameChange::Pixels, At(Refresh(2), Refresh(1))).showNow);
}

TEST(WebPacing, UntilItsRefreshComesAPutTakesTheLatestItCanBe) {
    web::PagePacing pacing;
    const std::int64_t put = Refresh(0) + 15 * kMs;
    pacing.Step(FrameChange::Pixels, At(put));
    pacing.Put(At(put));
    // Past where the next change could go had it shown at once, but its
    // refresh has not come: not two changes in one refresh.
    const pacing::PaceStep soon = pacing.Step(FrameChange::Pixels, At(put + kPeriod - kMargin / 2));
    EXPECT_FALSE(soon.showNow);
    EXPECT_TRUE(soon.showAfterSleep);
}

TEST(WebPacing, AChangeWithinARefreshOfTheLastIsHeldUntilJustBeforeTheNext) {
    web::PagePacing pacing;
    pacing.Step(FrameChange::Pixels, At(Refresh(0)));
    pacing.Put(At(Refresh(0), Refresh(0)));
    const pacing::PaceStep held = pacing.Step(FrameChange::Pixels, At(Refresh(0) + 3 * kMs, Refresh(0)));
    EXPECT_TRUE(held.showAfterSleep);
    EXPECT_FALSE(held.showNow);
    EXPECT_EQ(held.sleepUntil, Refresh(1) - kMargin);
    EXPECT_EQ(held.takesSlot, Refresh(1));
}

TEST(WebPacing, TheMeasuredPeriodCountsAndSixtyHertzUntilThereIsOne) {
    struct Row {
        std::int64_t periodNs;
        std::int64_t after;  // since the last change shown
        bool showNow;
    };
    const Row rows[] = {
        {0, kPeriod - kMargin, true},           // 60 Hz
        {0, kPeriod - kMargin - 1, false},
        {kPeriod / 2, kPeriod / 2 - kMargin, true},  // a 120 Hz screen
        {kPeriod / 2, kPeriod / 2 - kMargin - 1, false},
    };
    for (const Row& row : rows) {
        web::PagePacing pacing;
        pacing.Put(web::PageTime{Refresh(0), row.periodNs, Refresh(0)});
        const pacing::PaceStep step =
            pacing.Step(FrameChange::Pixels, web::PageTime{Refresh(0) + row.after, row.periodNs, Refresh(0)});
        EXPECT_EQ(step.showNow, row.showNow) << "period " << row.periodNs << ", " << row.after << " ns after";
    }
}

TEST(WebPacing, TheProgramsDrawAfterAHeldFrameGaveWayWidensTheMargin) {
    web::PagePacing pacing;
    pacing.Put(At(Refresh(0), Refresh(0)));
    pacing.GaveWay(50 * kMs);
    pacing.Presenting(53 * kMs);  // 3 ms of drawing: a margin of 1 + 2 x 3 ms
    EXPECT_TRUE(pacing.Step(FrameChange::Pixels, At(Refresh(1) - 7 * kMs, Refresh(0))).showNow);
    EXPECT_FALSE(pacing.Step(FrameChange::Pixels, At(Refresh(1) - 7 * kMs - 1, Refresh(0))).showNow);
    pacing.Presenting(90 * kMs);  // no frame gave way since: the margin stays
    EXPECT_FALSE(pacing.Step(FrameChange::Pixels, At(Refresh(1) - 7 * kMs - 1, Refresh(0))).showNow);
}

TEST(WebPacing, ResetForgetsTheLastChange) {
    web::PagePacing pacing;
    pacing.Put(At(Refresh(0), Refresh(0)));
    ASSERT_FALSE(pacing.Step(FrameChange::Pixels, At(Refresh(0) + kMs, Refresh(0))).showNow);
    pacing.Reset();
    EXPECT_TRUE(pacing.Step(FrameChange::Pixels, At(Refresh(0) + kMs, Refresh(0))).showNow);
}

}  // namespace
