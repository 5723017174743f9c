// The session recorder in process, against a stand-in display whose events
// come in chosen looks at the queue (several in one look, some while
// messages still wait): the program run live with the recorder and its
// recording replayed end in the same state, float for float, and on the same
// last frame, pixel for pixel. Without the recording's `after` prefixes they
// would not.
#include <session_recorder.h>

#include <headless.h>
#include <main_frame.h>
#include <png_file.h>
#include <random.h>
#include <replay_run.h>
#include <scene_state.h>
#include <script.h>
#include <win32_testing.h>

#include <replay/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

namespace {

using Deliver = std::function<void(HWND)>;

// A display whose user acts in given looks (calls of PumpEvents) and closes
// the window after the last; it keeps the state and the frame the program
// ended on.
class TimelineBackend final : public win32::Backend {
public:
    TimelineBackend(std::multimap<int, Deliver> timeline, int closeAt, const CMainFrame& program)
        : inner_(headless::MakeBackend()), timeline_(std::move(timeline)), closeAt_(closeAt),
          program_(program) {}

    const char* Name() const override { return "timeline"; }
    bool CreateNativeWindow(HWND hwnd, const char* title, int w, int h) override {
        if (!inner_->CreateNativeWindow(hwnd, title, w, h)) return false;
        hwnd_ = hwnd;
        return true;
    }
    void DestroyNativeWindow(HWND hwnd) override { inner_->DestroyNativeWindow(hwnd); }
    void ShowNativeWindow(HWND hwnd, int cmdShow) override { inner_->ShowNativeWindow(hwnd, cmdShow); }
    void SetNativeCapture(HWND hwnd, bool captured) override { inner_->SetNativeCapture(hwnd, captured); }
    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        ++presents_;
        last_ = headless::ToArgb(frame);
        return inner_->Present(hwnd, frame);
    }
    win32::DisplayInfo Display() const override { return inner_->Display(); }
    bool PacesPresents() const override { return false; }

    void PumpEvents(int /*timeoutMs*/) override {
        ++look_;
        auto [first, end] = timeline_.equal_range(look_);
        for (auto it = first; it != end; ++it) it->second(hwnd_);
        if (look_ == closeAt_) {
            replay::ReadSceneState(program_, &state_);
            state_.frames = presents_;
            win32::NotifyCloseRequest(hwnd_);
        }
    }

    const replay::StateSnapshot& state() const { return state_; }
    const headless::Pixels& last() const { return last_; }

private:
    std::unique_ptr<win32::Backend> inner_;
    std::multimap<int, Deliver> timeline_;
    int closeAt_;
    const CMainFrame& program_;
    int look_ = 0;
    HWND hwnd_ = nullptr;
    std::uint64_t presents_ = 0;
    replay::StateSnapshot state_;
    headless::Pixels last_;
};

Deliver Move(int x, int y) { return [=](HWND h) { win32::NotifyMouseMove(h, x, y); }; }
Deliver Button(int button, bool down, int x, int y) {
    return [=](HWND h) { win32::NotifyMouseButton(h, button, down, x, y); };
}
Deliver Wheel(int delta) { return [=](HWND h) { win32::NotifyMouseWheel(h, delta, 0, 0); }; }
Deliver Size(int w, int h) {
    return [=](HWND hwnd) { win32::NotifyResize(hwnd, w == 0 ? SIZE_MINIMIZED : SIZE_RESTORED, w, h); };
}
Deliver CaptureLost() { return [](HWND h) { win32::NotifyCaptureLost(h); }; }

// Events in one look, several looks in a row while messages wait, sizes
// that replace each other, a minimise, middle presses and capture losses.
std::multimap<int, Deliver> Session() {
    return {
        {1, Move(160, 120)},
        {10, Button(1, true, 100, 100)}, {10, Move(101, 100)}, {10, Move(104, 102)},
        {11, Move(107, 103)},
        {12, Move(111, 106)},
        {30, Move(118, 109)}, {30, Move(400, 50)},
        {50, Button(1, false, 400, 50)}, {50, Wheel(120)}, {50, Wheel(120)},
        {70, Size(400, 300)}, {70, Move(200, 150)}, {70, Size(420, 310)},
        {100, Button(0, true, 210, 120)}, {100, Button(0, false, 210, 120)}, {100, Move(20, 20)},
        {100, Button(0, true, 20, 20)}, {100, Button(0, false, 20, 20)},
        {130, Size(0, 0)},
        {160, Size(420, 310)}, {160, Button(0, true, 210, 125)}, {161, Button(0, false, 210, 125)},
        {190, CaptureLost()}, {190, Button(2, true, 5, 5)}, {190, Button(2, false, 5, 5)},
        {220, Button(1, true, 50, 50)}, {220, Move(63, 71)}, {221, CaptureLost()},
        {240, Move(91, 93)}, {240, Move(97, 99)}, {241, Wheel(-120)},
    };
}

constexpr int kCloseAt = 300;

struct Replayed {
    replay::RunResult result;
    std::string state;  // the JSON of a `state` after the last line
};

Replayed Replay(const std::string& script, const std::string& shotLast) {
    Replayed out;
    replay::ParsedScript parsed = replay::ParseScript(script + "state\n");
    EXPECT_TRUE(parsed.ok) << parsed.error.line << ": " << parsed.error.reason;
    win32::ResetForTesting();
    scene::SeedRand(1);
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* log = open_memstream(&buffer, &size);
    replay::RunOptions options;
    options.log = log;
    options.shotLast = shotLast;
    out.result = replay::RunReplay(std::move(parsed.commands), options);
    std::fclose(log);
    out.state.assign(buffer, size);
    std::free(buffer);
    if (!out.state.empty() && out.state.back() == '\n') out.state.pop_back();
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "session.replay";
        std::string error;
        const int fd = app::OpenRecording(path, &error);
        ASSERT_GE(fd, 0) << error;
        win32::ResetForTesting();
        scene::SeedRand(1);
        {
            CMainFrame program;
            auto timeline = std::make_unique<TimelineBackend>(Session(), kCloseAt, program);
            live = timeline.get();
            previous = win32::InstallBackend(app::RecordSession(std::move(timeline), fd));
            program.Create(GetModuleHandleA(nullptr));
            liveState = live->state();
            liveFrame = live->last();
        }  // the program goes first, while the backend it ran on is still installed
        win32::InstallBackend(std::move(previous));  // the recorder closes its file
        recording = ReadAll(path);
    }

    replay_test::TempDir dir;
    std::string path;
    std::unique_ptr<win32::Backend> previous;
    TimelineBackend* live = nullptr;
    replay::StateSnapshot liveState;
    headless::Pixels liveFrame;
    std::string recording;
};

TEST_F(Recorder, TheReplayEndsInTheLiveStateOnTheLiveFrame) {
    ASSERT_GT(liveFrame.width, 0);
    EXPECT_NE(recording.find("after 0 move 104 102\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("after 1 move 107 103\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("\nsize 0 0\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("mdown 5 5\n"), std::string::npos) << recording;

    const Replayed replayed = Replay(recording, dir / "last.png");
    ASSERT_TRUE(replayed.result.ok) << replayed.result.line << ": " << replayed.result.reason;
    liveState.line = Lines(recording) + 1;
    EXPECT_EQ(replayed.state, replay::FormatStateJson(liveState)) << recording;

    replay::Image shot;
    ASSERT_EQ(replay::ReadPng(dir / "last.png", &shot), "");
    EXPECT_EQ(shot.width, liveFrame.width);
    EXPECT_EQ(shot.height, liveFrame.height);
    EXPECT_TRUE(shot.argb == liveFrame.argb) << "the last frames differ";
}

TEST_F(Recorder, WithoutItsAfterPrefixesTheReplayWouldDrift) {
    const std::string plain = std::regex_replace(recording, std::regex("(^|\n)after [0-9]+ "), "$1");
    ASSERT_NE(plain, recording);
    const Replayed replayed = Replay(plain, "");
    ASSERT_TRUE(replayed.result.ok) << replayed.result.reason;
    liveState.line = Lines(plain) + 1;
    EXPECT_NE(replayed.state, replay::FormatStateJson(liveState));
}

TEST_F(Recorder, TheFileIsAHeaderThenWholeLinesAndEndsWhenTheWindowCloses) {
    ASSERT_FALSE(recording.empty());
    EXPECT_EQ(recording.rfind("# Quorvalene session recorded ", 0), 0u);
    EXPECT_NE(recording.find(" UTC in a 320 x 240 window.\n"), std::string::npos) << recording;
    EXPECT_EQ(recording.back(), '\n');
    const std::string closing = "# the window was closed\n";
    ASSERT_GE(recording.size(), closing.size());
    EXPECT_EQ(recording.substr(recording.size() - closing.size()), closing);
    // The close request itself is not written: a replay closes at its end.
    EXPECT_EQ(recording.find("close"), recording.size() - closing.size() + 17);
}

TEST(RecordingFile, IsEmptiedFirstAndRefusedWhereItCannotBeWritten) {
    replay_test::TempDir dir;
    std::ofstream(dir / "old.replay") << "move 1 2\n";
    std::string error;
    const int fd = app::OpenRecording(dir / "old.replay", &error);
    ASSERT_GE(fd, 0) << error;
    close(fd);
    EXPECT_EQ(ReadAll(dir / "old.replay"), "");
    EXPECT_EQ(app::OpenRecording(dir / "no/such/folder.replay", &error), -1);
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_EQ(app::OpenRecording(dir.path(), &error), -1);
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

}  // namespace
