// When a paced Present sends its frame and how long it waits, on a fake
// clock: a screen whose event wait returns at once when an event is due,
// records every wait it was asked for and moves the clock on as if it had
// waited. The rule itself (present_pacing.h) is checked first, as a table.
#include <d3d9.h>
#include <d3d9_device_mode.h>
#include <d3d9_faults.h>
#include <pace_clock.h>
#include <pacing_mode.h>
#include <present_gate.h>
#include <d3d9_present_params.h>
#include <forwarding_backend.h>
#include <headless.h>
#include <present_pacing.h>
#include <win32_backend.h>
#include <win32_testing.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using pacing::FrameChange;
using pacing::PaceStep;
using pacing::PresentPacer;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kPeriod = 1'000'000'000 / 60;

// --- The rule. ----------------------------------------------------------------

struct RuleCase {
    const char* what;
    std::optional<std::int64_t> lastShown;
    int intervals;
    FrameChange change;
    std::int64_t now;
    PaceStep expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }

class PacingRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PacingRule, SaysWhenToShowAndHowLongToWait) {
    const RuleCase& c = GetParam();
    PresentPacer pacer(kPeriod, c.intervals);
    if (c.lastShown) pacer.Shown(*c.lastShown);
    const PaceStep step = pacer.Step(c.change, c.now);
    const PaceStep& e = c.expected;
    EXPECT_EQ(step.showNow, e.showNow);
    EXPECT_EQ(step.showAfterSleep, e.showAfterSleep);
    if (e.showNow || e.showAfterSleep) {
        EXPECT_EQ(step.takesSlot, e.takesSlot);
    }
    if (e.sleepUntil > c.now || step.sleepUntil > c.now) {  // a sleep in the past is none
        EXPECT_EQ(step.sleepUntil, e.sleepUntil);
    }
    if (!e.showNow && !e.showAfterSleep) {
        EXPECT_EQ(step.waitUntil, e.waitUntil);
    }
}

constexpr std::int64_t kT = 1000 * kPeriod;  // some time well after the clock's start
constexpr std::int64_t kM = PresentPacer::kMinDrawMarginNs;

PaceStep ShowNow(std::int64_t slot) { return PaceStep{.showNow = true, .takesSlot = slot}; }
PaceStep ShowAfterSleep(std::int64_t until, std::int64_t slot) {
    return PaceStep{.sleepUntil = until, .showAfterSleep = true, .takesSlot = slot};
}
PaceStep Wait(std::int64_t sleepUntil, std::int64_t until) {
    return PaceStep{.sleepUntil = sleepUntil, .waitUntil = until};
}

INSTANTIATE_TEST_SUITE_P(
    Table, PacingRule,
    ::testing::Values(
        RuleCase{"FirstChangeShowsAtOnce", std::nullopt, 1, FrameChange::Pixels, 5, ShowNow(5)},
        RuleCase{"ChangeAfterAQuietSpellShowsAtOnce", kT, 1, FrameChange::Pixels, kT + 3 * kPeriod,
                 ShowNow(kT + 3 * kPeriod)},
        RuleCase{"ChangeWithinARefreshIsHeldUntilJustBeforeIt", kT, 1, FrameChange::Pixels, kT + 3 * kMs,
                 ShowAfterSleep(kT + kPeriod - kM, kT + kPeriod)},
        RuleCase{"ChangeWithinTheDrawMarginShowsAtOnceAndTakesTheRefresh", kT, 1, FrameChange::Pixels,
                 kT + kPeriod - kM / 2, ShowNow(kT + kPeriod)},
        RuleCase{"IntervalTwoHoldsForTwoRefreshes", kT, 2, FrameChange::Pixels, kT + kPeriod,
                 ShowAfterSleep(kT + 2 * kPeriod - kM, kT + 2 * kPeriod)},
        RuleCase{"UnchangedAfterAQuietSpellWaitsForEventsWithoutLimit", kT, 1, FrameChange::None,
                 kT + 2 * kPeriod, Wait(0, PaceStep::kNoLimit)},
        RuleCase{"UnchangedRightAfterAChangeSleepsOutTheRefreshThenWaitsWithoutLimit", kT, 1,
                 FrameChange::None, kT + kMs, Wait(kT + kPeriod - kM, PaceStep::kNoLimit)},
        RuleCase{"UnchangedLongAfterAnythingWaitsWithoutLimit", std::nullopt, 1, FrameChange::None, kT,
                 Wait(0, PaceStep::kNoLimit)},
        RuleCase{"HiddenWaitsForEventsWithoutLimit", kT, 1, FrameChange::Hidden, kT + kMs,
                 Wait(0, PaceStep::kNoLimit)}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

TEST(PacingRule, TheDrawMarginGrowsWithTheDrawUpToHalfARefresh) {
    PresentPacer pacer(kPeriod, 1);
    pacer.Shown(kT);
    pacer.Drew(3 * kMs);
    EXPECT_EQ(pacer.Step(FrameChange::Pixels, kT).sleepUntil, kT + kPeriod - kM - 6 * kMs);
    pacer.Drew(kPeriod);
    EXPECT_EQ(pacer.Step(FrameChange::Pixels, kT).sleepUntil, kT + kPeriod - kPeriod / 2);
}

// --- The device. --------------------------------------------------------------

std::int64_t g_now = 0;
std::vector<std::int64_t> g_sleeps;  // how long each sleep was asked to last
std::int64_t FakeNow() { return g_now; }
void FakeSleepUntil(std::int64_t until) {
    if (until > g_now) g_sleeps.push_back(until - g_now);
    g_now = std::max(g_now, until);
}

// A window on a 60 Hz screen that keeps a copy of what it shows (only the
// damage when it holds the frame before, as the SDL backend does).
class FakeScreen final : public win32::ForwardingBackend {
public:
    FakeScreen() : ForwardingBackend(headless::MakeBackend()) {}
    const char* Name() const override { return "fake screen"; }
    win32::PresentPacing Pacing() const override { return win32::PresentPacing::Device; }
    bool CanWaitForEvents() const override { return true; }
    win32::DisplayInfo Display() const override {
        win32::DisplayInfo info = ForwardingBackend::Display();
        info.refreshHz = 60;
        return info;
    }
    bool NativeWindowVisible(HWND) override { return visible; }

    bool WaitForEvent(std::int64_t timeoutNs) override {
        if (timeoutNs != 0) waits.push_back(timeoutNs);  // a look without waiting is not a wait
        if (eventAt && (timeoutNs < 0 || *eventAt <= g_now + timeoutNs)) {
            if (*eventAt > g_now) g_now = *eventAt;
            eventAt.reset();  // the program takes it at its next pump
            return true;
        }
        if (timeoutNs < 0) {
            ++waitsThatNeverEnd;
            return true;  // a real one would sleep here for ever
        }
        g_now += timeoutNs;
        return false;
    }

    bool Present(HWND, const win32::FrameImage& f) override {
        presentTimes.push_back(g_now);
        if (failPresents || failNext > 0) {
            --failNext;
            return false;
        }
        const bool changes = !(f.damage.known && f.damage.rectCount == 0);
        if (changes) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, f.pixels, sizeof pixel);
            shown.push_back(pixel & 0xFFFFFF);
            shownAt.push_back(g_now);
        }
        return true;
    }

    bool visible = true;
    bool failPresents = false;
    int failNext = 0;  // this many presents fail, then they work again
    std::optional<std::int64_t> eventAt;  // when the next event arrives
    std::vector<std::int64_t> waits;      // event waits asked for (their timeouts), in order
    int waitsThatNeverEnd = 0;
    std::vector<std::int64_t> presentTimes;  // every call
    std::vector<std::uint32_t> shown;        // the top-left pixel of each changed frame
    std::vector<std::int64_t> shownAt;
};

struct DeviceModeCase {
    const char* what;
    d3d9sw::DeviceMode mode;
};
void PrintTo(const DeviceModeCase& c, std::ostream* os) { *os << c.what; }

class PacedPresent : public ::testing::TestWithParam<DeviceModeCase> {
protected:
    void SetUp() override {
        d3d9sw::SetDeviceMode(GetParam().mode);
        pacing::ForgetWindowPacesForTesting();
        g_now = 1000 * kPeriod;
        pacing::SetClockForTesting(&FakeNow, &FakeSleepUntil);
        auto owned = std::make_unique<FakeScreen>();
        screen = owned.get();
        win32::InstallBackend(std::move(owned));
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "Paced";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "Paced", "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(hwnd, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        MakeDevice(D3DPRESENT_INTERVAL_DEFAULT);
    }
    void TearDown() override {
        if (device != nullptr) device->Release();
        d3d->Release();
        pacing::SetClockForTesting(nullptr, nullptr);
    }
    void MakeDevice(UINT interval) {
        if (device != nullptr) device->Release();
        device = nullptr;
        D3DPRESENT_PARAMETERS params = d3d9testing::WindowedParams(64, 48, D3DFMT_X8R8G8B8, interval);
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &params, &device),
                  D3D_OK);
    }
    HRESULT Frame(D3DCOLOR color) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
        device->BeginScene();
        device->EndScene();
        return device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // A first change, long after anything was shown: on screen at once.
    void ShowFirst(D3DCOLOR color) {
        ASSERT_EQ(Frame(color), D3D_OK);
        ASSERT_EQ(screen->shown.size(), 1u);
        screen->waits.clear();
    }

    FakeScreen* screen = nullptr;
    HWND hwnd = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kYellow = 0xFFFFFF00;

// With no draw measured yet, the program is woken a millisecond before a
// refresh to draw for it.
constexpr std::int64_t kMargin = kMs;

TEST_P(PacedPresent, AChangeAfterAQuietSpellIsShownAtOnceThenSleepsOutTheRefresh) {
    const std::int64_t t0 = g_now;
    ASSERT_EQ(Frame(kRed), D3D_OK);
    ASSERT_EQ(screen->shown, std::vector<std::uint32_t>{0xFF0000});
    EXPECT_EQ(screen->shownAt[0], t0);
    EXPECT_EQ(g_now, t0 + kPeriod - kMargin);  // no change could be shown sooner
    EXPECT_TRUE(screen->waits.empty());
}

TEST_P(PacedPresent, ASecondChangeWithinARefreshWaitsForIt) {
    const std::int64_t t0 = g_now;
    screen->eventAt = t0 + 5 * kMs;  // input just after the first change
    ASSERT_EQ(Frame(kRed), D3D_OK);
    EXPECT_EQ(g_now, t0 + kPeriod - kMargin);  // taken just in time to draw for the refresh
    ASSERT_EQ(Frame(kYellow), D3D_OK);         // drawn from it
    ASSERT_EQ(Frame(kGreen), D3D_OK);          // and a change with no input
    EXPECT_EQ(screen->shown, (std::vector<std::uint32_t>{0xFF0000, 0xFFFF00, 0x00FF00}));
    EXPECT_EQ(screen->shownAt,
              (std::vector<std::int64_t>{t0, t0 + kPeriod - kMargin, t0 + 2 * kPeriod - kMargin}));
}

// A present that comes early (here: the retry after a failed one) holds its
// frame for the refresh; input by then brings a newer frame in its place.
struct HeldCase {
    const char* what;
    bool input;
};

TEST_P(PacedPresent, AHeldFrameIsShownJustBeforeItsRefreshUnlessANewerOneComes) {
    for (const HeldCase c : {HeldCase{"NoInput", false}, HeldCase{"Input", true}}) {
        SCOPED_TRACE(c.what);
        g_now += 10 * kPeriod;
        screen->shown.clear();
        screen->shownAt.clear();
        const std::int64_t t0 = g_now;
        screen->failNext = 1;
        EXPECT_NE(Frame(kRed), D3D_OK);  // takes the refresh at t0
        D3DPRESENT_PARAMETERS params = d3d9testing::WindowedParams(64, 48);
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        if (c.input) screen->eventAt = t0 + 3 * kMs;
        ASSERT_EQ(Frame(kGreen), D3D_OK);
        if (c.input) {
            EXPECT_EQ(g_now, t0 + kPeriod - kMargin);  // returned for the input, unshown
            EXPECT_TRUE(screen->shown.empty()) << "green was replaced before it was shown";
            ASSERT_EQ(Frame(kYellow), D3D_OK);
            EXPECT_EQ(screen->shown, std::vector<std::uint32_t>{0xFFFF00});
        } else {
            EXPECT_EQ(screen->shown, std::vector<std::uint32_t>{0x00FF00});
        }
        ASSERT_EQ(screen->shownAt.size(), 1u);
        EXPECT_EQ(screen->shownAt[0], t0 + kPeriod - kMargin);
    }
}

// A held frame never reached the window: the frame that takes its place is
// sent as a change even when it is the same picture, since the window still
// shows the one before.
TEST_P(PacedPresent, AFrameEqualToAHeldOneStillReachesTheWindow) {
    ShowFirst(kRed);
    g_now += 10 * kPeriod;
    screen->shown.clear();
    const std::int64_t t0 = g_now;
    screen->failNext = 1;
    EXPECT_NE(Frame(kGreen), D3D_OK);  // takes the refresh at t0
    D3DPRESENT_PARAMETERS params = d3d9testing::WindowedParams(64, 48);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    screen->eventAt = t0 + 3 * kMs;
    ASSERT_EQ(Frame(kGreen), D3D_OK);  // held for the refresh, then input came
    ASSERT_TRUE(screen->shown.empty()) << "green was to wait for its refresh";
    ASSERT_EQ(Frame(kGreen), D3D_OK);  // the same picture, drawn from the input
    g_now += 10 * kPeriod;
    ASSERT_EQ(Frame(kGreen), D3D_OK);  // and again, after a quiet spell
    ASSERT_FALSE(screen->shown.empty()) << "the window never got green: it was held the first time";
    EXPECT_EQ(screen->shown.front(), 0x00FF00u);
    // The eager device sends every frame; the deferred one only what changed.
    if (GetParam().mode == d3d9sw::DeviceMode::Deferred) {
        EXPECT_EQ(screen->shown.size(), 1u);
    }
}

// Only the deferred device knows a frame changed nothing; every eager frame
// counts as a change.
class UnchangedFrames : public PacedPresent {};

TEST_P(UnchangedFrames, AnInputDuringTheIdleWaitEndsItAtOnce) {
    ShowFirst(kRed);
    g_now += 10 * kPeriod;  // quiet
    const std::int64_t t0 = g_now;
    screen->eventAt = t0 + 40 * kMs;
    ASSERT_EQ(Frame(kRed), D3D_OK);  // unchanged
    ASSERT_EQ(screen->waits.size(), 1u);
    EXPECT_LT(screen->waits[0], 0) << "an idle window must wait for no timer";
    EXPECT_EQ(g_now, t0 + 40 * kMs);
}

// An idle window is woken by nothing: each unchanged frame, right after a
// change or long after one, waits once for the next event and sets no timer;
// only the sleep out of the refresh after the change passes time.
TEST_P(UnchangedFrames, NothingWakesAnIdleWindow) {
    ShowFirst(kRed);
    const std::int64_t t0 = g_now;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Frame(kRed), D3D_OK);
    EXPECT_THAT(screen->waits, ::testing::Each(::testing::Lt(0)));
    EXPECT_EQ(screen->waits.size(), 5u);
    EXPECT_EQ(screen->waitsThatNeverEnd, 5);
    EXPECT_LE(g_now, t0 + kPeriod);
    EXPECT_EQ(screen->shown.size(), 1u);
}

// Work for an idle program (the device gives its buffers' memory back)
// runs once nothing came for a pause: one timed wait, then the wait without
// limit. Input within the pause (a drag's next move) leaves it undone; with
// no work to do there is no timed wait at all.
struct IdleWorkCase {
    const char* what;
    bool hasWork;
    std::optional<std::int64_t> inputAfter;  // from the unchanged frame
    int runs;
    std::vector<std::int64_t> waits;  // 0: the pause; -1: without limit
};
const IdleWorkCase kIdleWorkCases[] = {{"nothing comes", true, std::nullopt, 1, {0, -1}},
                                       {"input within the pause", true, 50 * kMs, 0, {0}},
                                       {"no work, no pause", false, std::nullopt, 0, {-1}}};

TEST_P(UnchangedFrames, IdleWorkRunsOnlyAfterAPauseWithNoInput) {
    ShowFirst(kRed);
    std::uint32_t pixel = 0;
    win32::FrameImage unchanged;
    unchanged.pixels = &pixel;
    unchanged.width = unchanged.height = 1;
    unchanged.pitchBytes = 4;
    unchanged.damage.known = true;  // no rectangle: the window shows it already
    for (const IdleWorkCase& c : kIdleWorkCases) {
        SCOPED_TRACE(c.what);
        g_now += 10 * kPeriod;  // quiet
        screen->waits.clear();
        screen->waitsThatNeverEnd = 0;
        screen->eventAt.reset();
        if (c.inputAfter) screen->eventAt = g_now + *c.inputAfter;
        pacing::PresentGate gate(hwnd, screen, kPeriod, D3DPRESENT_INTERVAL_DEFAULT);
        ASSERT_EQ(gate.Deliver(unchanged), pacing::PresentGate::Outcome::Shown);
        int runs = 0, unlimitedBefore = -1;
        gate.Finish(false, pacing::PresentGate::IdleWork{[&] { return c.hasWork; },
                                                         [&] {
                                                             ++runs;
                                                             unlimitedBefore = screen->waitsThatNeverEnd;
                                                         }});
        EXPECT_EQ(runs, c.runs);
        if (runs > 0) {
            EXPECT_EQ(unlimitedBefore, 0) << "ran after the wait without limit had begun";
        }
        std::vector<std::int64_t> expected;
        for (std::int64_t w : c.waits) expected.push_back(w == 0 ? pacing::PresentGate::kIdleAfterNs : w);
        EXPECT_EQ(screen->waits, expected);
    }
}

TEST_P(UnchangedFrames, AMessagePostedWhileDrawingIsNotWaitedFor) {
    ShowFirst(kRed);
    g_now += 10 * kPeriod;  // quiet
    const std::int64_t t0 = g_now;
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER, 0, 0));  // posted by the program during its frame
    ASSERT_EQ(Frame(kRed), D3D_OK);                  // unchanged
    EXPECT_TRUE(screen->waits.empty()) << "the idle wait would hold a queued message back";
    EXPECT_EQ(g_now, t0);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, hwnd, WM_USER, WM_USER, PM_REMOVE));
    ASSERT_EQ(Frame(kRed), D3D_OK);  // the queue empty again: the idle wait is back
    EXPECT_EQ(screen->waits.size(), 1u);
}

TEST_P(UnchangedFrames, AnUnchangedFrameTakesNoRefresh) {
    ShowFirst(kRed);
    g_now += 10 * kPeriod;  // quiet
    screen->eventAt = g_now + kMs;
    ASSERT_EQ(Frame(kRed), D3D_OK);  // unchanged: must not count as shown
    const std::int64_t t1 = g_now;
    ASSERT_EQ(Frame(kGreen), D3D_OK);
    ASSERT_EQ(screen->shown.size(), 2u);
    EXPECT_EQ(screen->shownAt[1], t1);  // at once, not a refresh after the unchanged frame
}

TEST_P(PacedPresent, AHiddenWindowSleepsUntilAnEventWithNoTimer) {
    ShowFirst(kRed);
    screen->visible = false;
    for (D3DCOLOR c : {kGreen, kYellow, kYellow}) ASSERT_EQ(Frame(c), D3D_OK);
    ASSERT_EQ(screen->waits.size(), 3u);
    for (std::int64_t w : screen->waits) EXPECT_LT(w, 0) << "a hidden window must wait for no timer";
    if (GetParam().mode == d3d9sw::DeviceMode::Deferred) {
        EXPECT_EQ(screen->shown.size(), 1u);
    }
    // Shown again, a while later: the next frame is on screen at once.
    g_now += 2 * kPeriod;
    screen->visible = true;
    screen->waits.clear();
    const std::int64_t t1 = g_now;
    ASSERT_EQ(Frame(kYellow), D3D_OK);
    EXPECT_EQ(screen->shown.back(), 0xFFFF00u);
    EXPECT_EQ(screen->shownAt.back(), t1);
}

TEST_P(PacedPresent, TheImmediateIntervalNeverWaits) {
    MakeDevice(D3DPRESENT_INTERVAL_IMMEDIATE);
    for (D3DCOLOR c : {kRed, kGreen, kYellow, kYellow, kRed}) ASSERT_EQ(Frame(c), D3D_OK);
    EXPECT_TRUE(screen->waits.empty());
    EXPECT_EQ(screen->presentTimes.size(), 5u);
    // The eager device cannot tell that the fourth frame changed nothing.
    EXPECT_EQ(screen->shown.size(), GetParam().mode == d3d9sw::DeviceMode::Eager ? 5u : 4u);
}

// Windows presenting in turn each keep their own beat: what one window's
// present remembers does not cost another window what it remembered.
TEST_P(PacedPresent, WindowsPresentingInTurnEachHoldTheirSecondChange) {
    const HWND other = CreateWindowExA(0, "Paced", "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    D3DPRESENT_PARAMETERS params = d3d9testing::WindowedParams(64, 48);
    IDirect3DDevice9* second = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &params, &second),
              D3D_OK);
    IDirect3DDevice9* const devices[] = {device, second};
    auto frame = [](IDirect3DDevice9* d, D3DCOLOR color) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
        return d->Present(nullptr, nullptr, nullptr, nullptr);
    };
    for (int first = 0; first < 2; ++first) {
        SCOPED_TRACE(first == 0 ? "the first window presents first" : "the second window presents first");
        IDirect3DDevice9* early = devices[first];
        IDirect3DDevice9* late = devices[1 - first];
        // Each round from windows with no history: the round before left the
        // late window a refusal, and a second in a row waits for an event.
        pacing::ForgetWindowPacesForTesting();
        g_now += 10 * kPeriod;
        const std::int64_t t0 = g_now;
        // Each takes the refresh at t0 and returns at once: a failed present.
        screen->failNext = 2;
        EXPECT_NE(frame(early, kRed), D3D_OK);
        EXPECT_NE(frame(late, kRed), D3D_OK);
        for (IDirect3DDevice9* d : devices) ASSERT_EQ(d->Reset(&params), D3D_OK);
        ASSERT_EQ(g_now, t0);
        screen->shownAt.clear();
        // The window that presented first changes again within its refresh.
        ASSERT_EQ(frame(early, kGreen), D3D_OK);
        ASSERT_EQ(screen->shownAt.size(), 1u);
        EXPECT_EQ(screen->shownAt[0], t0 + kPeriod - kMargin) << "held for its refresh, not shown at once";
    }
    second->Release();
}

TEST_P(PacedPresent, ADeviceMadeAnewKeepsTheWindowsBeat) {
    const std::int64_t t0 = g_now;
    screen->failNext = 1;
    EXPECT_NE(Frame(kRed), D3D_OK);           // takes the refresh at t0
    MakeDevice(D3DPRESENT_INTERVAL_DEFAULT);  // as a resize does
    ASSERT_EQ(Frame(kGreen), D3D_OK);
    ASSERT_EQ(screen->shown.size(), 1u);
    EXPECT_EQ(screen->shownAt[0], t0 + kPeriod - kMargin);
}

class FailedPacedPresent : public PacedPresent {};

// A window whose display refuses its frames again and again (too large for
// the memory left) is retried a refresh after the first refusal, then only
// when an event comes or the slow retry (a quarter second) has passed:
// nothing changed, so it would be refused again.
TEST_P(FailedPacedPresent, ARefusedWindowIsRetriedOnAnEventOrTheFallbackNotEveryRefresh) {
    screen->failPresents = true;
    g_now += 10 * kPeriod;
    const std::int64_t t0 = g_now;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(Frame(i % 2 == 0 ? kRed : kGreen), D3D_OK);
        D3DPRESENT_PARAMETERS params = d3d9testing::WindowedParams(64, 48);
        device->Reset(&params);
    }
    ASSERT_EQ(screen->presentTimes.size(), 4u);
    EXPECT_EQ(screen->presentTimes[0], t0);
    EXPECT_EQ(screen->presentTimes[1], t0 + kPeriod - kMargin) << "the first retry waits a refresh";
    constexpr std::int64_t kRefusedRetry = 250 * kMs;
    EXPECT_EQ(screen->presentTimes[2] - screen->presentTimes[1], kRefusedRetry);
    EXPECT_EQ(screen->presentTimes[3] - screen->presentTimes[2], kRefusedRetry);
    // An event ends the wait: the retry comes then, no sooner than a refresh after the last.
    screen->eventAt = g_now + 40 * kMs;
    const std::int64_t eventAt = *screen->eventAt;
    EXPECT_NE(Frame(kRed), D3D_OK);
    EXPECT_EQ(g_now, eventAt) << "the wait after the refusal ended with the event";
    EXPECT_NE(Frame(kGreen), D3D_OK);
    ASSERT_EQ(screen->presentTimes.size(), 6u);
    EXPECT_EQ(screen->presentTimes[5], eventAt);
    EXPECT_GE(screen->presentTimes[5], screen->presentTimes[4] + kPeriod - kMargin);
    // Once a frame is taken, a single refusal is retried a refresh later again.
    screen->failPresents = false;
    g_now += 10 * kPeriod;
    ASSERT_EQ(Frame(kRed), D3D_OK);
    screen->failNext = 1;
    g_now += 10 * kPeriod;
    const std::int64_t t1 = g_now;
    EXPECT_NE(Frame(kGreen), D3D_OK);
    EXPECT_EQ(Frame(kRed), D3D_OK);
    EXPECT_EQ(screen->presentTimes.back(), t1 + kPeriod - kMargin);
    screen->failPresents = false;
}

// A device that reports every present lost is retried by the framework's
// loop a refresh after each attempt, not in a busy loop.
TEST_P(FailedPacedPresent, EachRetryWaitsARefreshAfterTheLastAttempt) {
    d3d9fault::Clear();
    d3d9fault::FailCalls(d3d9fault::Op::Present, INT_MAX);
    g_now += 10 * kPeriod;
    const std::int64_t t0 = g_now;
    // The framework's loop: present, on failure reset, at once again.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(Frame(i % 2 == 0 ? kRed : kGreen), D3D_OK);
        D3DPRESENT_PARAMETERS params = d3d9testing::WindowedParams(64, 48);
        device->Reset(&params);
    }
    EXPECT_EQ(g_now, t0 + 3 * kPeriod - kMargin) << "four attempts, one a refresh";
    d3d9fault::Clear();
}

// The clock stepped back (by a long way, or by more than a refresh but less
// than two) just after a change was shown: no sleep of a present lasts
// longer than a refresh and no wait for input has a deadline on the clock
// at all (an unchanged frame waits for the next event), whatever kind of
// present comes next; after a long step the next
// change is shown at once, what was remembered from before it forgotten.
struct ClockStep {
    const char* what;
    std::int64_t back;
    bool forgets;  // the step is longer than anything remembered could be
};
const ClockStep kClockSteps[] = {{"TwentySeconds", 20'000 * kMs, true},
                                 {"AnHour", 3'600'000 * kMs, true},
                                 {"ARefreshAndAHalf", kPeriod * 3 / 2, false}};
enum class NextPresent { Change, Unchanged, FailedRetry, ClockGrid };

class SteppedClock : public PacedPresent {
protected:
    void TearDown() override {
        pacing::SetPacingMode(pacing::PacingMode::OnChange);
        PacedPresent::TearDown();
    }
};

TEST_P(SteppedClock, NoWaitOutlastsItsBound) {
    g_now += 10 * 3'600'000 * kMs;  // a clock ten hours after boot, so an hour back is still after it
    for (const ClockStep& step : kClockSteps) {
        for (NextPresent next : {NextPresent::Change, NextPresent::Unchanged, NextPresent::FailedRetry,
                                 NextPresent::ClockGrid}) {
            SCOPED_TRACE(std::string(step.what) + ", next present " + std::to_string(static_cast<int>(next)));
            pacing::SetPacingMode(next == NextPresent::ClockGrid ? pacing::PacingMode::ClockGrid
                                                                 : pacing::PacingMode::OnChange);
            g_now += 100 * kPeriod;
            ASSERT_EQ(Frame(kRed), D3D_OK);
            ASSERT_EQ(Frame(kGreen), D3D_OK);  // a change within a refresh of the last
            g_now -= step.back;
            g_sleeps.clear();
            screen->waits.clear();
            screen->shownAt.clear();
            const std::int64_t t = g_now;
            if (next == NextPresent::FailedRetry) screen->failNext = 1;
            const HRESULT hr = Frame(next == NextPresent::Unchanged ? kGreen : kRed);
            EXPECT_EQ(FAILED(hr), next == NextPresent::FailedRetry);
            for (std::int64_t s : g_sleeps) EXPECT_LE(s, kPeriod) << "a sleep past its refresh";
            for (std::int64_t w : screen->waits) {
                EXPECT_LT(w, 0) << "a timed wait, which would trust the clock";
            }
            if (next == NextPresent::Change && step.forgets) {
                ASSERT_EQ(screen->shownAt.size(), 1u);
                EXPECT_EQ(screen->shownAt[0], t) << "held for a refresh remembered from before the step";
            }
            if (next == NextPresent::ClockGrid) {
                EXPECT_EQ(g_now % kPeriod, 0) << "off the grid of refreshes";
            }
            if (FAILED(hr)) {
                D3DPRESENT_PARAMETERS params = d3d9testing::WindowedParams(64, 48);
                ASSERT_EQ(device->Reset(&params), D3D_OK);
            }
        }
    }
}

const DeviceModeCase kModes[] = {{"Deferred", d3d9sw::DeviceMode::Deferred},
                                 {"Eager", d3d9sw::DeviceMode::Eager}};

INSTANTIATE_TEST_SUITE_P(Modes, PacedPresent, ::testing::ValuesIn(kModes),
                         [](const auto& testCase) { return std::string(testCase.param.what); });
INSTANTIATE_TEST_SUITE_P(Modes, UnchangedFrames, ::testing::Values(kModes[0]),
                         [](const auto& testCase) { return std::string(testCase.param.what); });
INSTANTIATE_TEST_SUITE_P(Modes, FailedPacedPresent, ::testing::ValuesIn(kModes),
                         [](const auto& testCase) { return std::string(testCase.param.what); });
INSTANTIATE_TEST_SUITE_P(Modes, SteppedClock, ::testing::ValuesIn(kModes),
                         [](const auto& testCase) { return std::string(testCase.param.what); });

}  // namespace
