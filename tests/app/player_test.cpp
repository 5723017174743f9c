// The session player in process: the real program on a stand-in page
// (headless, clicking the square at every look of its own) and a stand-in
// clock. A script played in real time ends in the state and on the frame its
// headless replay ends on; its commands wait for their pauses, but only
// those that came on their own; the page's input waits until the end; and
// the window is handed back with the page's size and no drag left going.
#include <session_player.h>

#include <forwarding_backend.h>
#include <headless.h>
#include <main_frame.h>
#include <png_file.h>
#include <random.h>
#include <scene_state.h>
#include <script.h>
#include <state_json.h>
#include <win32_testing.h>

#include <replay/temp_dir.h>
#include <replay_runner.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The page around the player: a clock that rests move on, and what the
// player asked of it.
class FakeHost final : public app::PlayerHost {
public:
    std::int64_t NowMs() override { return now; }
    void Rest(int ms) override {
        EXPECT_GT(ms, 0);
        now += ms;
        rested += ms;
    }
    void WakeSoon() override { ++wakes; }
    void WindowSize(int width, int height) override { sizes.emplace_back(width, height); }
    void Playing(bool on) override {
        if (on) ++starts;
        else ended();
        playing = on;
    }
    bool OwnSize(int* width, int* height, bool* hidden) override {
        *width = ownWidth;
        *height = ownHeight;
        *hidden = false;
        return true;
    }

    std::int64_t now = 1000;
    std::int64_t rested = 0;
    int wakes = 0;
    int starts = 0;
    bool playing = false;
    std::vector<std::pair<int, int>> sizes;
    int ownWidth = 320;
    int ownHeight = 240;
    std::function<void()> ended = [] {};
};

// The page: its user clicks the square at every look the player lets through
// (none while a script plays) that finds the queue empty, and closes the
// window after `closeAfter` of them.
class PageBackend final : public win32::ForwardingBackend {
public:
    PageBackend(int closeAfter, const CMainFrame& program)
        : ForwardingBackend(headless::MakeBackend()), closeAfter_(closeAfter), program_(program) {}

    bool CreateNativeWindow(HWND hwnd, const char* title, int w, int h) override {
        if (!Inner().CreateNativeWindow(hwnd, title, w, h)) return false;
        hwnd_ = hwnd;
        return true;
    }
    void PumpEvents(int /*timeoutMs*/) override {
        ++looks;
        if (looks == closeAfter_) {
            replay::ReadSceneState(program_, &last_state);  // what the user's input made of it
            win32::NotifyCloseRequest(hwnd_);
        } else if (looks < closeAfter_ && !win32::MessageWaiting()) {
            win32::NotifyMouseButton(hwnd_, 0, true, 160, 100);
            win32::NotifyMouseButton(hwnd_, 0, false, 160, 100);
        }
    }
    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        last = headless::ToArgb(frame);
        return Inner().Present(hwnd, frame);
    }

    int looks = 0;
    headless::Pixels last;
    replay::StateSnapshot last_state;

private:
    const int closeAfter_;
    const CMainFrame& program_;
    HWND hwnd_ = nullptr;
};

// Each report with the host's time it came at.
class Times final : public win32::ReportObserver {
public:
    explicit Times(const FakeHost& host) : host_(host) { win32::SetReportObserver(this); }
    ~Times() override { win32::SetReportObserver(nullptr); }
    void OnReport(const win32::Report& report) override { at.emplace_back(report.kind, host_.now); }
    std::vector<std::pair<win32::Report::Kind, std::int64_t>> at;

private:
    const FakeHost& host_;
};

// What the program was when the script ended, and after.
struct Played {
    replay::StateSnapshot atEnd;
    headless::Pixels frameAtEnd;
    replay::StateSnapshot after;  // when the page closed the window
};

Played Play(const std::string& text, FakeHost* host, int pageLooks = 5, Times** times = nullptr) {
    replay::ParsedScript script = replay::ParseScript(text);
    EXPECT_TRUE(script.ok) << script.error.line << ": " << script.error.reason;
    win32::ResetForTesting();
    scene::SeedRand(1);
    Played played;
    std::unique_ptr<win32::Backend> previous;
    {
        CMainFrame program;
        auto page = std::make_unique<PageBackend>(pageLooks, program);
        PageBackend* shown = page.get();
        host->ended = [&] {
            replay::ReadSceneState(program, &played.atEnd);
            played.frameAtEnd = shown->last;
            EXPECT_EQ(shown->looks, 0) << "the page's input was taken while the script played";
        };
        previous = win32::InstallBackend(
            std::make_unique<app::SessionPlayer>(std::move(page), std::move(script.commands), host));
        std::unique_ptr<Times> watch;
        if (times != nullptr) {
            watch = std::make_unique<Times>(*host);
            *times = watch.get();
        }
        program.Create(GetModuleHandleA(nullptr));
        played.after = shown->last_state;
        if (times != nullptr) *times = nullptr;
    }
    win32::InstallBackend(std::move(previous));
    return played;
}

std::string Json(replay::StateSnapshot state) {
    state.line = 0;
    state.frames = 0;
    return replay::FormatStateJson(state);
}

// A session as the recorder writes one: moves that came together, drags,
// a resize, wheel notches, clicks on and beside the square, its pauses.
const char* kSession =
    "# Quorvalene session recorded 2027-01-01 12:00:00 UTC in a 320 x 240 window.\n"
    "move 160 120\nframe 5\npause 120\nsize 400 300\nframe 3\npause 200\n"
    "move 150 110\nafter 0 rdown 150 110\nframe\npause 40\nmove 120 118\nafter 0 move 110 121\nframe 2\n"
    "pause 60\nmove 80 140\nafter 1 move 70 150\nframe\npause 30\nrup 70 150\nframe 4\npause 400\n"
    "wheel 120\nframe\npause 100\nafter 0 wheel 120\nframe 2\npause 300\n"
    "move 200 130\nafter 0 ldown 200 130\nafter 0 lup 200 130\nframe 3\npause 250\n"
    "move 4 4\nafter 0 ldown 4 4\nafter 0 lup 4 4\nframe 6\n";

TEST(Player, EndsInTheReplaysStateOnTheReplaysFrame) {
    replay_test::TempDir dir;
    const replay_test::Replay replayed =
        replay_test::RunScript(std::string(kSession) + "state\n", dir.path(), dir / "last.png");
    ASSERT_TRUE(replayed.result.ok) << replayed.result.reason;
    replay::Image shot;
    ASSERT_EQ(replay::ReadPng(dir / "last.png", &shot), "");

    FakeHost host;
    const Played played = Play(kSession, &host);
    EXPECT_EQ(host.starts, 1);
    EXPECT_FALSE(host.playing);
    ASSERT_EQ(replayed.states.size(), 1u);
    replay_test::Json expected = replayed.states[0];
    expected["line"] = 0;
    expected["frames"] = 0;
    EXPECT_EQ(replay_test::ParseJson(Json(played.atEnd)).value_or(replay_test::Json()), expected);
    EXPECT_EQ(played.frameAtEnd.width, shot.width);
    EXPECT_EQ(played.frameAtEnd.height, shot.height);
    EXPECT_TRUE(played.frameAtEnd.argb == shot.argb) << "the last frames differ";
}

TEST(Player, ItsPausesTakeTheirTimeOnlyBeforeLinesThatCameOnTheirOwn) {
    FakeHost host;
    Times* times = nullptr;
    std::vector<std::pair<win32::Report::Kind, std::int64_t>> at;
    host.ended = [&] { at = times->at; };
    // A stand-in for Play's own `ended`: keep the times as they were then.
    replay::ParsedScript script = replay::ParseScript(
        "frame\npause 300\nldown 5 5\npause 50\nafter 0 lup 5 5\nframe 2\npause 1000\nwheel 120\nframe\n"
        "pause 20\nframe 3\n");
    ASSERT_TRUE(script.ok);
    win32::ResetForTesting();
    scene::SeedRand(1);
    std::unique_ptr<win32::Backend> previous;
    {
        CMainFrame program;
        previous = win32::InstallBackend(std::make_unique<app::SessionPlayer>(
            std::make_unique<PageBackend>(3, program), std::move(script.commands), &host));
        Times watch(host);
        times = &watch;
        program.Create(GetModuleHandleA(nullptr));
        times = nullptr;
    }
    win32::InstallBackend(std::move(previous));
    using Kind = win32::Report::Kind;
    ASSERT_GE(at.size(), 3u);
    const std::vector<std::pair<Kind, std::int64_t>> first(at.begin(), at.begin() + 3);
    const std::vector<std::pair<Kind, std::int64_t>> expected = {
        {Kind::MouseButton, 1300}, {Kind::MouseButton, 1300}, {Kind::MouseWheel, 2350}};
    EXPECT_EQ(first, expected) << "the lup waits for nothing; its 50 ms go with the wheel";
    EXPECT_EQ(host.rested, 1370);  // the last 20 ms before the frames too
    EXPECT_GT(host.wakes, 0) << "frames to draw must not wait for an event";
}

TEST(Player, RestsInStepsOfAnHourAtMostHoweverLongTheScriptsTime) {
    FakeHost host;
    std::string script = "frame\n";
    for (int i = 0; i < 700; ++i) script += "pause 3600000\n";  // 700 hours: more ms than an int holds
    script += "wheel 120\nframe\n";
    const Played played = Play(script, &host);
    EXPECT_EQ(host.rested, std::int64_t{700} * 3600000);
    EXPECT_FLOAT_EQ(played.atEnd.distance, -1.5f);
}

TEST(Player, ThePagesInputWaitsUntilTheEndThenGoesOn) {
    FakeHost host;
    const Played played = Play("frame\nldown 160 100\nlup 160 100\nframe 3\n", &host, 12);
    EXPECT_EQ(played.atEnd.clicks, 1);  // the script's own
    // Then the page's: it clicks at each of its looks.
    EXPECT_GT(played.after.clicks, 2);
}

TEST(Player, HandsTheWindowBackAtThePagesSizeWithNoDragLeftGoing) {
    FakeHost host;
    host.ownWidth = 330;
    host.ownHeight = 250;
    const Played played = Play("frame\nsize 400 300\nframe\nmove 100 100\nrdown 100 100\nframe\nmove 140 100\nframe\n",
                               &host, 4);
    EXPECT_TRUE(played.atEnd.dragging);
    EXPECT_EQ(played.atEnd.clientWidth, 400);
    const std::vector<std::pair<int, int>> sizes = {{320, 240}, {400, 300}};
    EXPECT_EQ(host.sizes, sizes) << "the window takes the script's sizes, from the first";
    EXPECT_FALSE(played.after.dragging) << "the script's drag ended with it";
    EXPECT_EQ(played.after.clientWidth, 330);
    EXPECT_EQ(played.after.clientHeight, 250);
}

TEST(Player, WithoutAScriptItOnlyHandsOn) {
    FakeHost host;
    const Played played = Play("", &host, 12);
    EXPECT_EQ(host.starts, 0);
    EXPECT_TRUE(host.sizes.empty()) << "the page keeps its window";
    EXPECT_GT(played.after.clicks, 1);
}

}  // namespace
