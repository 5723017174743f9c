// The session recorder in process, against a stand-in display whose events
// come in chosen looks at the queue (several in one look, some while
// messages still wait): the program run live with the recorder and its
// recording replayed end in the same state, float for float, and on the same
// last frame, pixel for pixel. Without the recording's `after` prefixes they
// would not. A recording that cannot be written whole, or that reaches the
// replay tool's size limit, stops on a whole line and says it failed; the
// file is opened without waiting and refused unless it is a regular file.
#include <session_recorder.h>

#include <forwarding_backend.h>
#include <headless.h>
#include <main_frame.h>
#include <png_file.h>
#include <random.h>
#include <scene_state.h>
#include <script.h>
#include <win32_testing.h>

#include <replay/temp_dir.h>
#include <replay_runner.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Deliver = std::function<void(HWND)>;

// The session's clock: each look at the queue takes kLookTime of it, so a
// recording's pauses are the same on every run.
constexpr auto kLookTime = std::chrono::milliseconds(29);
std::chrono::steady_clock::time_point g_now;
std::chrono::steady_clock::time_point Now() { return g_now; }

// A display whose user acts in given looks (calls of PumpEvents) and closes
// the window after the last; it keeps the state and the frame the program
// ended on.
class TimelineBackend final : public win32::ForwardingBackend {
public:
    TimelineBackend(std::multimap<int, Deliver> timeline, int closeAt, const CMainFrame& program)
        : ForwardingBackend(headless::MakeBackend()), timeline_(std::move(timeline)),
          closeAt_(closeAt), program_(program) {}

    const char* Name() const override { return "timeline"; }
    bool CreateNativeWindow(HWND hwnd, const char* title, int w, int h) override {
        if (!Inner().CreateNativeWindow(hwnd, title, w, h)) return false;
        hwnd_ = hwnd;
        return true;
    }
    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        ++presents_;
        if (hiddenFrom_ != 0 && look_ >= hiddenFrom_ && look_ < hiddenTo_) ++presentsWhileHidden_;
        if (!frame.damage.known) ++wholeFrames_;
        last_ = headless::ToArgb(frame);
        // A display that can hide keeps no frame of the device's, which
        // then asks whether anything can be seen.
        return hiddenFrom_ != 0 || Inner().Present(hwnd, frame);
    }

    bool NativeWindowVisible(HWND /*hwnd*/) override { return hiddenFrom_ == 0 || look_ < hiddenFrom_ || look_ >= hiddenTo_; }
    // The display can show nothing in looks [from, to).
    void HideBetween(int from, int to) {
        hiddenFrom_ = from;
        hiddenTo_ = to;
    }

    void PumpEvents(int /*timeoutMs*/) override {
        ++look_;
        g_now += kLookTime;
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
    std::uint64_t presents() const { return presents_; }
    std::uint64_t presentsWhileHidden() const { return presentsWhileHidden_; }
    std::uint64_t wholeFrames() const { return wholeFrames_; }

private:
    int hiddenFrom_ = 0;
    int hiddenTo_ = 0;
    std::uint64_t presentsWhileHidden_ = 0;
    std::uint64_t wholeFrames_ = 0;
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
        // Wider than the device takes: no device until the next size, live
        // and replayed alike.
        {145, Size(20000, 100)},
        {160, Size(420, 310)}, {160, Button(0, true, 210, 125)}, {161, Button(0, false, 210, 125)},
        {190, CaptureLost()}, {190, Button(2, true, 5, 5)}, {190, Button(2, false, 5, 5)},
        {220, Button(1, true, 50, 50)}, {220, Move(63, 71)}, {221, CaptureLost()},
        {240, Move(91, 93)}, {240, Move(97, 99)}, {241, Wheel(-120)},
    };
}

constexpr int kCloseAt = 300;

// What the program ended on, live, and what the display was handed.
struct Live {
    replay::StateSnapshot state;
    headless::Pixels frame;
    std::uint64_t presents = 0;  // frames the display got
    std::uint64_t presentsWhileHidden = 0;
    std::uint64_t wholeFrames = 0;  // of them, frames without damage
};

// The program run on the timeline with the recorder writing to `fd` (or,
// when it is -1, to `memory`); the display shows nothing in looks
// [hideFrom, hideTo).
Live RunRecorded(int fd, app::RecordingOutcome* outcome,
                 std::size_t maxBytes = replay::kMaxScriptBytes, int hideFrom = 0, int hideTo = 0,
                 std::unique_ptr<app::RecordingSink> memory = nullptr, const std::string& path = "") {
    win32::ResetForTesting();
    scene::SeedRand(1);
    g_now = std::chrono::steady_clock::time_point{};
    Live live;
    std::unique_ptr<win32::Backend> previous;
    {
        CMainFrame program;
        auto timeline = std::make_unique<TimelineBackend>(Session(), kCloseAt, program);
        timeline->HideBetween(hideFrom, hideTo);
        const TimelineBackend* shown = timeline.get();
        previous = win32::InstallBackend(
            memory != nullptr
                ? app::RecordSession(std::move(timeline), std::move(memory), outcome, maxBytes, Now)
                : app::RecordSession(std::move(timeline), fd, path, outcome, maxBytes, Now));
        program.Create(GetModuleHandleA(nullptr));
        live.state = shown->state();
        live.frame = shown->last();
        live.presents = shown->presents();
        live.presentsWhileHidden = shown->presentsWhileHidden();
        live.wholeFrames = shown->wholeFrames();
    }  // the program goes first, while the backend it ran on is still installed
    win32::InstallBackend(std::move(previous));  // the recorder closes its file
    return live;
}

// The recording with a `state` after its last line, replayed: the result
// and that state.
struct Replayed {
    replay::RunResult result;
    replay_test::Json state;
};

Replayed Replay(const std::string& script, const std::string& outDir,
                const std::string& shotLast = "") {
    replay_test::Replay run = replay_test::RunScript(script + "state\n", outDir, shotLast);
    EXPECT_EQ(run.states.size(), run.result.ok ? 1u : 0u);
    return {run.result, run.states.empty() ? replay_test::Json() : run.states.back()};
}

replay_test::Json StateJson(const replay::StateSnapshot& state) {
    return replay_test::ParseJson(replay::FormatStateJson(state)).value_or(replay_test::Json());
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
        ASSERT_TRUE(app::EmptyRecording(fd, path, &error)) << error;
        ::testing::internal::CaptureStderr();
        const Live live = RunRecorded(fd, &outcome, replay::kMaxScriptBytes, 0, 0, nullptr, path);
        said = ::testing::internal::GetCapturedStderr();
        liveState = live.state;
        liveFrame = live.frame;
        recording = ReadAll(path);
    }

    replay_test::TempDir dir;
    std::string path;
    app::RecordingOutcome outcome;
    std::string said;  // on stderr
    replay::StateSnapshot liveState;
    headless::Pixels liveFrame;
    std::string recording;
};

TEST_F(Recorder, TheReplayEndsInTheLiveStateOnTheLiveFrame) {
    ASSERT_GT(liveFrame.width, 0);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(said, "");
    EXPECT_NE(recording.find("after 0 move 104 102\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("after 1 move 107 103\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("\nsize 0 0\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("size 20000 100\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("mdown 5 5\n"), std::string::npos) << recording;

    const Replayed replayed = Replay(recording, dir.path(), dir / "last.png");
    ASSERT_TRUE(replayed.result.ok) << replayed.result.line << ": " << replayed.result.reason;
    liveState.line = Lines(recording) + 1;
    EXPECT_EQ(replayed.state, StateJson(liveState)) << recording;

    replay::Image shot;
    ASSERT_EQ(replay::ReadPng(dir / "last.png", &shot), "");
    EXPECT_EQ(shot.width, liveFrame.width);
    EXPECT_EQ(shot.height, liveFrame.height);
    EXPECT_TRUE(shot.argb == liveFrame.argb) << "the last frames differ";
}

TEST_F(Recorder, WithoutItsAfterPrefixesTheReplayWouldDrift) {
    const std::string plain = std::regex_replace(recording, std::regex("(^|\n)after [0-9]+ "), "$1");
    ASSERT_NE(plain, recording);
    const Replayed replayed = Replay(plain, dir.path());
    ASSERT_TRUE(replayed.result.ok) << replayed.result.reason;
    liveState.line = Lines(plain) + 1;
    EXPECT_NE(replayed.state, StateJson(liveState));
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

// A sink whose text outlives the recorder.
class SharedSink final : public app::RecordingSink {
public:
    explicit SharedSink(std::shared_ptr<std::string> text) : text_(std::move(text)) {}
    bool Append(std::string_view text, std::string* /*why*/) override {
        *text_ += text;
        return true;
    }

private:
    std::shared_ptr<std::string> text_;
};

// The session's time: before a line that came on its own, the milliseconds
// since the time written so far, once there are 20 of them; never before a
// line written `after` (a player waits only before plain lines). Together
// they never fall behind the session by 20 ms or more, and the replay is
// the same with them.
TEST_F(Recorder, PausesKeepTheSessionsTimeBeforePlainLines) {
    std::istringstream lines(recording);
    std::int64_t written = 0;
    int pauses = 0;
    bool pauseBefore = false;
    for (std::string line; std::getline(lines, line);) {
        int ms = 0;
        if (std::sscanf(line.c_str(), "pause %d", &ms) == 1) {
            EXPECT_GE(ms, 20) << line;
            written += ms;
            ++pauses;
            pauseBefore = true;
            continue;
        }
        if (pauseBefore) {
            EXPECT_NE(line.rfind("after ", 0), 0u) << "a pause before " << line;
            EXPECT_NE(line.rfind("frame", 0), 0u) << "a pause before " << line;
        }
        pauseBefore = false;
    }
    EXPECT_GE(pauses, 5) << recording;
    // The last plain report came at look 241; each look is kLookTime.
    const std::int64_t lastPlain = 241 * kLookTime.count();
    EXPECT_LE(written, lastPlain) << recording;
    EXPECT_GT(written, lastPlain - 20 - 2 * kLookTime.count()) << recording;
}

// While the display can show nothing (minimised, a page in another tab) it
// gets no frame, but each is recorded, as a replay presents them all; the
// first one it gets again is marked all new, as the device marks the first
// after a hidden stretch. The replay still ends on the live frame.
TEST(RecorderHidden, FramesTheDisplayCannotShowAreCountedNotHandedOn) {
    replay_test::TempDir dir;
    app::RecordingOutcome outcome;
    auto text = std::make_shared<std::string>();
    // Shown all along, by a display that keeps no frame either.
    const Live open = RunRecorded(-1, &outcome, replay::kMaxScriptBytes, 1000, 1000,
                                  std::make_unique<app::MemoryRecording>());
    const Live hidden =
        RunRecorded(-1, &outcome, replay::kMaxScriptBytes, 15, 28, std::make_unique<SharedSink>(text));
    EXPECT_EQ(hidden.presentsWhileHidden, 0u);
    EXPECT_LT(hidden.presents, open.presents);
    EXPECT_EQ(hidden.wholeFrames, open.wholeFrames + 1) << "the first frame shown again";
    std::uint64_t recorded = 0;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        int n = 0;
        if (std::sscanf(line.c_str(), "frame %d", &n) == 1) recorded += static_cast<std::uint64_t>(n);
    }
    EXPECT_EQ(recorded, open.presents) << "every frame the device made is in the recording";
    const Replayed replayed = Replay(*text, dir.path(), dir / "last.png");
    ASSERT_TRUE(replayed.result.ok) << replayed.result.reason;
    replay::Image shot;
    ASSERT_EQ(replay::ReadPng(dir / "last.png", &shot), "");
    EXPECT_TRUE(shot.argb == hidden.frame.argb) << "the last frames differ";
}

// The page's recording is kept in memory: the same lines as a file's, and
// FlushRecording writes the frames not yet written at once.
TEST(RecorderInMemory, HoldsTheFilesLinesAndFlushesFramesWhenAsked) {
    replay_test::TempDir dir;
    const std::string path = dir / "session.replay";
    std::string error;
    const int fd = app::OpenRecording(path, &error);
    ASSERT_GE(fd, 0) << error;
    app::RecordingOutcome outcome;
    RunRecorded(fd, &outcome);
    auto text = std::make_shared<std::string>();
    RunRecorded(-1, &outcome, replay::kMaxScriptBytes, 0, 0, std::make_unique<SharedSink>(text));
    const auto body = [](const std::string& t) { return t.substr(t.find('\n')); };  // not the header's time
    EXPECT_EQ(body(*text), body(ReadAll(path)));

    win32::ResetForTesting();
    auto kept = std::make_unique<app::MemoryRecording>();
    const app::MemoryRecording& flushed = *kept;
    std::unique_ptr<win32::Backend> recorder =
        app::RecordSession(headless::MakeBackend(), std::move(kept), &outcome, replay::kMaxScriptBytes, Now);
    const HWND hwnd = reinterpret_cast<HWND>(0x1234);
    ASSERT_TRUE(recorder->CreateNativeWindow(hwnd, "t", 32, 24));
    std::vector<std::uint32_t> pixels(32 * 24, 0xFF0000FFu);
    win32::FrameImage frame;
    frame.pixels = pixels.data();
    frame.width = 32;
    frame.height = 24;
    frame.pitchBytes = 32 * 4;
    for (int i = 0; i < 3; ++i) recorder->Present(hwnd, frame);
    EXPECT_EQ(flushed.text().find("frame"), std::string::npos) << flushed.text();
    app::FlushRecording(*recorder);
    EXPECT_NE(flushed.text().find("\nframe 3\n"), std::string::npos) << flushed.text();
    recorder->DestroyNativeWindow(hwnd);
}

// --- Opening the file.

TEST(RecordingFile, KeepsWhatItHeldUntilEmptied) {
    replay_test::TempDir dir;
    std::ofstream(dir / "old.replay") << "move 1 2\n";
    std::string error;
    const int fd = app::OpenRecording(dir / "old.replay", &error);
    ASSERT_GE(fd, 0) << error;
    // Nothing emptied yet: the display may still fail to open.
    EXPECT_EQ(ReadAll(dir / "old.replay"), "move 1 2\n");
    // Writes wait as usual, and a program started later does not inherit it.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(app::EmptyRecording(fd, dir / "old.replay", &error)) << error;
    EXPECT_EQ(ReadAll(dir / "old.replay"), "");
    ASSERT_EQ(write(fd, "size 1 1\n", 9), 9);
    close(fd);
    EXPECT_EQ(ReadAll(dir / "old.replay"), "size 1 1\n");
    // A new file is made.
    const int made = app::OpenRecording(dir / "new.replay", &error);
    ASSERT_GE(made, 0) << error;
    close(made);
    EXPECT_EQ(ReadAll(dir / "new.replay"), "");
}

// Two sessions in one file would interleave: the second is refused while
// the first holds it, and the file keeps what the first wrote.
TEST(RecordingFile, IsRefusedToASecondRecorderWhileTheFirstHoldsIt) {
    replay_test::TempDir dir;
    const std::string path = dir / "session.replay";
    std::string error;
    const int first = app::OpenRecording(path, &error);
    ASSERT_GE(first, 0) << error;
    ASSERT_EQ(write(first, "move 1 2\n", 9), 9);
    const int second = app::OpenRecording(path, &error);
    if (second >= 0) close(second);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(error, "cannot write the recording " + path + ": another program is recording to it (it is locked)");
    EXPECT_EQ(ReadAll(path), "move 1 2\n");
    close(first);
    // The lock goes with the first recorder.
    const int again = app::OpenRecording(path, &error);
    EXPECT_GE(again, 0) << error;
    if (again >= 0) close(again);
}

struct GoneCase {
    const char* name;
    std::function<void(const std::string& path)> meanwhile;  // done while the session runs
    const char* says;  // the line on stderr; empty: nothing
};

std::ostream& operator<<(std::ostream& out, const GoneCase& c) { return out << c.name; }

class RecordingGone : public ::testing::TestWithParam<GoneCase> {};

// A recording that its name no longer reaches at the end is as lost as one
// whose write failed: one line, and the outcome says it failed.
TEST_P(RecordingGone, AtTheEndIsSaidAndFails) {
    const GoneCase& c = GetParam();
    replay_test::TempDir dir;
    const std::string path = dir / "session.replay";
    std::string error;
    const int fd = app::OpenRecording(path, &error);
    ASSERT_GE(fd, 0) << error;
    c.meanwhile(path);
    app::RecordingOutcome outcome;
    ::testing::internal::CaptureStderr();
    const Live live = RunRecorded(fd, &outcome, replay::kMaxScriptBytes, 0, 0, nullptr, path);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_GT(live.state.frames, 0u) << "the session did not run to its end";
    EXPECT_EQ(outcome.failed, c.says[0] != '\0');
    EXPECT_EQ(said, c.says[0] == '\0' ? "" : "quorvalene: the recording " + path + c.says + "\n");
}

const GoneCase kGone[] = {
    {"Kept", [](const std::string&) {}, ""},
    {"Deleted", [](const std::string& p) { unlink(p.c_str()); },
     " was deleted while the program ran: the session is lost"},
    {"Moved", [](const std::string& p) { rename(p.c_str(), (p + ".old").c_str()); },
     " was moved or replaced while the program ran: that name does not hold the session"},
    {"Replaced",
     [](const std::string& p) {
         unlink(p.c_str());
         std::ofstream(p) << "move 1 2\n";
     },
     " was deleted while the program ran: the session is lost"},
    {"ReplacedAfterAMove",
     [](const std::string& p) {
         rename(p.c_str(), (p + ".old").c_str());
         std::ofstream(p) << "move 1 2\n";
     },
     " was moved or replaced while the program ran: that name does not hold the session"},
};

INSTANTIATE_TEST_SUITE_P(Names, RecordingGone, ::testing::ValuesIn(kGone),
                         [](const auto& param) { return std::string(param.param.name); });

struct RefusedCase {
    const char* name;
    const char* path;  // "@x": x in the test's folder
    enum { kNothing, kFifo, kFifoWithReader } make;
    const char* says;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) { return out << c.name; }

class RecordingFileRefused : public ::testing::TestWithParam<RefusedCase> {};

// Refused at once, with a reason: a FIFO would hold the program before any
// window (or feed a reader that is not a file), a device is no recording.
TEST_P(RecordingFileRefused, AtOnceWithAReason) {
    const RefusedCase& c = GetParam();
    replay_test::TempDir dir;
    const std::string path = c.path[0] == '@' ? dir.path() + "/" + (c.path + 1) : c.path;
    int reader = -1;
    if (c.make != RefusedCase::kNothing) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    if (c.make == RefusedCase::kFifoWithReader) {
        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    std::string error;
    const int fd = app::OpenRecording(path, &error);
    if (fd >= 0) close(fd);
    if (reader >= 0) close(reader);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, "cannot write the recording " + path + ": " + c.says);
}

const RefusedCase kRefused[] = {
    {"MissingFolder", "@no/such/folder.replay", RefusedCase::kNothing, "No such file or directory"},
    {"Folder", "@", RefusedCase::kNothing, "Is a directory"},
    {"FifoWithoutReader", "@fifo", RefusedCase::kFifo, "a FIFO, not a regular file"},
    {"FifoWithReader", "@fifo", RefusedCase::kFifoWithReader, "a FIFO, not a regular file"},
    {"Null", "/dev/null", RefusedCase::kNothing, "a character device, not a regular file"},
    {"Full", "/dev/full", RefusedCase::kNothing, "a character device, not a regular file"},
};

INSTANTIATE_TEST_SUITE_P(Paths, RecordingFileRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& param) { return std::string(param.param.name); });

// --- Recordings that end early.

// The file cut at a given size for this process (RLIMIT_FSIZE), SIGXFSZ
// ignored so that the write fails instead; both put back after.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
    void (*oldHandler_)(int) = SIG_DFL;
};

struct BrokenCase {
    const char* name;
    const char* says;  // the one line on stderr
};

std::ostream& operator<<(std::ostream& out, const BrokenCase& c) { return out << c.name; }

class BrokenRecording : public ::testing::TestWithParam<BrokenCase> {};

// A write fails part way: the session still runs to its end, the recording
// says it failed, once, and what was written ends on a whole line.
TEST_P(BrokenRecording, FailsOnceAndTheSessionGoesOn) {
    const std::string name = GetParam().name;
    replay_test::TempDir dir;
    const std::string path = dir / "session.replay";
    int fd = -1;
    std::unique_ptr<FileSizeLimit> limit;
    void (*pipeHandler)(int) = SIG_DFL;
    if (name == "DiskFull") {
        fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else if (name == "ReaderGone") {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        close(ends[0]);
        fd = ends[1];
        pipeHandler = std::signal(SIGPIPE, SIG_IGN);
    } else {
        std::string error;
        fd = app::OpenRecording(path, &error);
        ASSERT_GE(fd, 0) << error;
        // Past the header, in the middle of a line at some point.
        limit = std::make_unique<FileSizeLimit>(400);
        ASSERT_TRUE(limit->ok());
    }
    ASSERT_GE(fd, 0);
    app::RecordingOutcome outcome;
    ::testing::internal::CaptureStderr();
    const Live live = RunRecorded(fd, &outcome);
    const std::string said = ::testing::internal::GetCapturedStderr();
    limit.reset();
    if (name == "ReaderGone") std::signal(SIGPIPE, pipeHandler);

    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(said, std::string("quorvalene: the recording stopped: ") + GetParam().says + "\n");
    EXPECT_GT(live.state.frames, 0u) << "the session did not run to its end";
    if (name == "FileTooLarge") {
        const std::string text = ReadAll(path);
        ASSERT_FALSE(text.empty());
        EXPECT_LT(text.size(), 400u) << text;
        EXPECT_EQ(text.back(), '\n') << "half a line at the end";
        EXPECT_TRUE(replay::ParseScript(text).ok) << text;
    }
}

const BrokenCase kBroken[] = {
    {"DiskFull", "No space left on device"},
    {"ReaderGone", "Broken pipe"},
    {"FileTooLarge", "File too large"},
};

INSTANTIATE_TEST_SUITE_P(Writes, BrokenRecording, ::testing::ValuesIn(kBroken),
                         [](const auto& param) { return std::string(param.param.name); });

constexpr std::string_view kLimitNote =
    "# the recording stopped here: one more line would pass the replay tool's size limit\n";
constexpr std::size_t kLongestLine = 80;  // the header's first, with its newline

class SizeLimit : public ::testing::TestWithParam<std::size_t> {};

// Before a line would pass the replay tool's limit the recording ends with
// a note that fits: a whole script the tool takes, no larger than the limit
// and not cut sooner than it had to be; the recording counts as failed.
TEST_P(SizeLimit, EndsWithANoteThatFits) {
    const std::size_t maxBytes = GetParam();
    replay_test::TempDir dir;
    const std::string path = dir / "session.replay";
    std::string error;
    const int fd = app::OpenRecording(path, &error);
    ASSERT_GE(fd, 0) << error;
    app::RecordingOutcome outcome;
    ::testing::internal::CaptureStderr();
    const Live live = RunRecorded(fd, &outcome, maxBytes);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string text = ReadAll(path);

    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(said, "quorvalene: the recording stopped at the replay tool's size limit (" +
                        std::to_string(maxBytes) + " bytes)\n");
    EXPECT_GT(live.state.frames, 0u) << "the session did not run to its end";
    EXPECT_LE(text.size(), maxBytes);
    if (maxBytes < kLimitNote.size()) {
        EXPECT_EQ(text, "") << "no room even for the note";
        return;
    }
    ASSERT_GE(text.size(), kLimitNote.size());
    EXPECT_EQ(text.substr(text.size() - kLimitNote.size()), kLimitNote) << text;
    EXPECT_EQ(text.find(kLimitNote), text.size() - kLimitNote.size()) << text;
    EXPECT_GT(text.size() + kLongestLine, maxBytes) << "stopped sooner than it had to";
    const Replayed replayed = Replay(text, dir.path());
    EXPECT_TRUE(replayed.result.ok) << replayed.result.line << ": " << replayed.result.reason;
}

INSTANTIATE_TEST_SUITE_P(Bytes, SizeLimit,
                         ::testing::Values(kLimitNote.size() - 1, kLimitNote.size(), 200, 600));

// What a recording within `maxBytes` holds, the digits of its header's time
// masked (two runs may be a second apart), and whether it says it failed.
struct Within {
    std::string text;
    bool failed = false;
};

Within RecordWithin(std::size_t maxBytes) {
    replay_test::TempDir dir;
    const std::string path = dir / "session.replay";
    std::string error;
    const int fd = app::OpenRecording(path, &error);
    EXPECT_GE(fd, 0) << error;
    if (fd < 0) return {};
    app::RecordingOutcome outcome;
    ::testing::internal::CaptureStderr();
    RunRecorded(fd, &outcome, maxBytes);
    ::testing::internal::GetCapturedStderr();
    std::string text = ReadAll(path);
    // The header's time, digit for digit, so the lengths stay.
    const std::size_t header = text.find('\n');
    std::replace_if(text.begin(), header == std::string::npos ? text.end() : text.begin() + header,
                    [](char c) { return c >= '0' && c <= '9'; }, '0');
    return {text, outcome.failed};
}

std::string FirstLines(const std::string& text, int lines) {
    std::size_t end = 0;
    for (int i = 0; i < lines; ++i) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

class SizeLimitEdge : public ::testing::TestWithParam<int> {};

// The first N lines and the note make exactly the limit: all of them are
// kept, and the file is the limit long. One byte less, and the Nth line is
// the one that would pass it.
TEST_P(SizeLimitEdge, ALineLandingExactlyOnTheLimitIsKeptOneByteLessItIsNot) {
    const int lines = GetParam();
    const Within whole = RecordWithin(replay::kMaxScriptBytes);
    ASSERT_FALSE(whole.failed);
    ASSERT_GT(Lines(whole.text), lines);
    const std::string kept = FirstLines(whole.text, lines);
    const std::size_t exact = kept.size() + kLimitNote.size();

    const Within onIt = RecordWithin(exact);
    EXPECT_TRUE(onIt.failed);
    EXPECT_EQ(onIt.text.size(), exact);
    EXPECT_EQ(onIt.text, kept + std::string(kLimitNote));

    const Within over = RecordWithin(exact - 1);
    EXPECT_TRUE(over.failed);
    EXPECT_EQ(over.text, FirstLines(whole.text, lines - 1) + std::string(kLimitNote));
}

INSTANTIATE_TEST_SUITE_P(Lines, SizeLimitEdge, ::testing::Values(1, 2, 3));

// A recording's path in the program's one-line messages: every control
// character and DEL as \xNN, everything else (UTF-8 included) as it is.
TEST(ShownPath, EscapesControlCharactersAndDelOnly) {
    const struct {
        std::string path, shown;
    } cases[] = {
        {"plain/a.replay", "plain/a.replay"},
        {"new\nline", "new\\x0Aline"},
        {"tab\there", "tab\\x09here"},
        {std::string("nul") + '\0' + "x", "nul\\x00x"},
        {"unit\x1F", "unit\\x1F"},
        {"del\x7F", "del\\x7F"},
        {"space ~", "space ~"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::ShownPath(c.path), c.shown) << c.shown;
}

}  // namespace
