// `quorvalene --record FILE` in a real window under Xvfb, driven with
// xdotool: the recording replayed headless ends on the very picture the X
// server showed last, pixel for pixel; a recording cut short by SIGKILL
// still replays; a recording the file cannot take whole ends the program
// with status 3; and the command line refuses what it cannot do before any
// window opens, leaving the file given to --record as it was.
#include "e2e_support.h"
#include <png_file.h>
#include <script.h>

#include <replay/printable.h>
#include <replay/temp_dir.h>
#include <x11_client.h>
#include <xvfb_session.h>
#include <xvfb_suite.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using e2e::ReadAll;
using e2e::Pause;

constexpr std::uint32_t kBlue = 0x0000FF;

// The program's own lines in what it wrote on stderr (a sanitizer's
// summary at exit left out).
std::string ProgramLines(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("quorvalene", 0) == 0) out += line + "\n";
    }
    return out;
}

class RecordedSession : public testsupport::XvfbSuite {
protected:
    void SetUp() override {
        XvfbSuite::SetUp();
        if (HasFatalFailure()) return;
        x11 = std::make_unique<x11test::X11Client>();
        ASSERT_TRUE(x11->Connected());
        recording = dir / "session.replay";
        const std::vector<std::string> env = {"SDL_VIDEODRIVER=x11"};
        errPath = dir / "stderr.txt";
        // The shell limits the size of the files the program writes (blocks
        // of 512 bytes) and ignores SIGXFSZ, which the program inherits: a
        // write past the limit fails as on a full disk.
        const std::string limit =
            fileSizeBlocks == 0 ? "" : "trap '' XFSZ; ulimit -f " + std::to_string(fileSizeBlocks) + " && ";
        program = std::make_unique<x11test::Program>(
            "/bin/sh", env,
            std::vector<std::string>{"-c", limit + "exec \"$0\" --record \"$1\" 2>\"$2\"", QUORVALENE_EXE,
                                     recording, errPath});
        ASSERT_GT(program->pid(), 0);
        window = x11->FindWindow(program->pid(), "Quorvalene");
        ASSERT_NE(window, 0ul) << "no visible window titled Quorvalene";
        ASSERT_TRUE(Settle(320, 240));
    }

    void TearDown() override {
        if (window != 0 && program->Alive()) {
            x11->RequestClose(window);
            program->Wait(10000);
        }
    }

    // Waits until the window has the given size and shows the same picture
    // in three looks over half a second: every input has been drawn.
    bool Settle(int width, int height, int timeoutMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        x11test::Image before;
        int same = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const x11test::Image now = x11->Capture(window);
            same = now.width == width && now.height == height && now.rgb == before.rgb ? same + 1 : 0;
            if (same == 2) {
                last = now;
                return true;
            }
            before = now;
            Pause(250);
        }
        return false;
    }

    // Waits until the pixel at (x, y) is no longer `was`.
    bool Changes(int x, int y, std::uint32_t was, int timeoutMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const x11test::Image now = x11->Capture(window);
            if (x < now.width && y < now.height && now.At(x, y) != was) return true;
            Pause(50);
        }
        return false;
    }

    void Xdo(const std::vector<std::string>& args) { ASSERT_TRUE(x11test::Xdotool(args)) << args[0]; }
    void Move(int x, int y) { Xdo({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)}); }
    void Button(const std::string& action, const std::string& button) { Xdo({action, button}); }

    // Right drag from (160, 120) to (500, 140), outside the window, released
    // there; then three plain moves inside. Nothing may move after the
    // release, and the replay ends with the drag over.
    void CheckTheDragEnds() {
        Move(160, 120);
        Button("mousedown", "3");
        for (int x : {200, 260, 330, 420, 500}) Move(x, 120 + (x - 160) / 17);
        Button("mouseup", "3");
        ASSERT_TRUE(Settle(320, 240));
        const x11test::Image released = last;
        Move(100, 100);
        Move(200, 150);
        Move(250, 80);
        ASSERT_TRUE(Settle(320, 240));
        int differ = 0;
        for (std::size_t i = 0; i < last.rgb.size(); ++i) differ += last.rgb[i] != released.rgb[i];
        EXPECT_EQ(differ, 0) << "plain moves after the release turned the camera";
        x11->RequestClose(window);
        ASSERT_EQ(program->Wait(10000), 0);
        window = 0;
        std::string text = ReadAll(recording);
        // The release itself is recorded, where it happened.
        EXPECT_NE(text.find("rup 500 "), std::string::npos) << text;
        std::ofstream(recording, std::ios::app) << "state\n";
        const x11test::Result replayed = x11test::Run({QUORVALENE_REPLAY_EXE, "--log", recording});
        ASSERT_EQ(replayed.status, 0) << replayed.err;
        EXPECT_NE(replayed.out.find("\"dragging\":false"), std::string::npos) << replayed.out << "\n" << text;
    }

    // A pixel of the square (the middle of what is not background) and one
    // of the background well away from it, in the settled picture.
    void SquareAndBeside(int* sx, int* sy, int* bx, int* by) {
        long long cx = 0, cy = 0, n = 0;
        for (int y = 0; y < last.height; ++y)
            for (int x = 0; x < last.width; ++x)
                if (last.At(x, y) != kBlue) cx += x, cy += y, ++n;
        ASSERT_GT(n, 50) << "no square to click";
        *sx = static_cast<int>(cx / n);
        *sy = static_cast<int>(cy / n);
        ASSERT_NE(last.At(*sx, *sy), kBlue);
        *bx = 3;
        *by = last.height - 4;
        ASSERT_EQ(last.At(*bx, *by), kBlue);
    }

    int fileSizeBlocks = 0;  // a limit on the size of the recording; 0: none
    replay_test::TempDir dir;
    std::string recording;
    std::string errPath;  // the program's standard error
    std::unique_ptr<x11test::X11Client> x11;
    std::unique_ptr<x11test::Program> program;
    unsigned long window = 0;
    x11test::Image last;
};

TEST_F(RecordedSession, ReplayEndsOnThePictureTheServerShowed) {
    const std::string win = std::to_string(window);
    // Right drags: one that leaves the window and comes back, one released
    // outside it.
    Move(100, 100);
    Button("mousedown", "3");
    for (int x : {130, 170, 240, 330, 420}) Move(x, 100 + x / 10);
    Move(200, 260);
    Move(150, 120);
    Button("mouseup", "3");
    Move(200, 120);
    Button("mousedown", "3");
    for (int x : {230, 290, 350, 400}) Move(x, 140);
    Button("mouseup", "3");
    ASSERT_TRUE(Settle(320, 240));
    // The wheel both ways.
    Move(160, 120);
    for (const char* notch : {"4", "4", "5", "4"}) {
        Button("click", notch);
        Pause(30);
    }
    ASSERT_TRUE(Settle(320, 240));
    // Clicks on the square and beside it.
    int sx, sy, bx, by;
    SquareAndBeside(&sx, &sy, &bx, &by);
    Move(sx, sy);
    Button("click", "1");
    Move(bx, by);
    Button("click", "1");
    ASSERT_TRUE(Settle(320, 240));
    // Two resizes.
    Xdo({"windowsize", "--sync", win, "400", "300"});
    ASSERT_TRUE(Settle(400, 300));
    Xdo({"windowsize", "--sync", win, "280", "210"});
    ASSERT_TRUE(Settle(280, 210));
    // Minimise and restore, as a window manager does: unmap, then map.
    Xdo({"windowunmap", "--sync", win});
    Pause(300);
    Xdo({"windowmap", "--sync", win});
    ASSERT_TRUE(Settle(280, 210));
    SquareAndBeside(&sx, &sy, &bx, &by);
    const std::uint32_t before = last.At(sx, sy);
    Move(sx, sy);
    Button("click", "1");
    ASSERT_TRUE(Changes(sx, sy, before)) << "the last click did not recolour the square";
    ASSERT_TRUE(Settle(280, 210));
    const x11test::Image shown = last;

    x11->RequestClose(window);
    ASSERT_EQ(program->Wait(10000), 0);
    window = 0;

    const std::string text = ReadAll(recording);
    ASSERT_TRUE(replay::ParseScript(text).ok) << recording;
    for (const char* expected : {"\nsize 400 300\n", "\nsize 0 0\n", "rdown ", "wheel 120\n", "wheel -120\n", "ldown "}) {
        EXPECT_NE(text.find(expected), std::string::npos) << "no '" << expected << "' in\n" << text;
    }
    const std::string png = dir / "last.png";
    const x11test::Result replayed = x11test::Run({QUORVALENE_REPLAY_EXE, "--shot-last", png, recording});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    replay::Image headless;
    ASSERT_EQ(replay::ReadPng(png, &headless), "");
    ASSERT_EQ(headless.width, shown.width);
    ASSERT_EQ(headless.height, shown.height);
    int differ = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) differ += (headless.at(x, y) & 0xFFFFFF) != shown.At(x, y);
    EXPECT_EQ(differ, 0) << "pixels that differ; the recording:\n" << text;
}

TEST_F(RecordedSession, AKilledSessionLeavesAPrefixThatReplays) {
    Move(100, 100);
    Button("mousedown", "3");
    for (int x : {120, 160, 200, 400}) Move(x, 110);
    Button("mouseup", "3");
    Move(160, 100);
    Button("click", "1");
    Xdo({"windowsize", "--sync", std::to_string(window), "360", "270"});
    ASSERT_TRUE(Settle(360, 270));
    Pause(600);  // some frames after the last input, at least one flush of them
    ASSERT_EQ(kill(program->pid(), SIGKILL), 0);
    EXPECT_EQ(program->Wait(10000), -1);
    window = 0;

    const std::string text = ReadAll(recording);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "half a line at the end";
    EXPECT_EQ(text.find("# the window was closed"), std::string::npos);
    EXPECT_NE(text.find("\nframe "), std::string::npos) << text;
    const std::string png = dir / "last.png";
    const x11test::Result replayed = x11test::Run({QUORVALENE_REPLAY_EXE, "--shot-last", png, recording});
    EXPECT_EQ(replayed.status, 0) << replayed.err << "\n" << text;
    replay::Image headless;
    ASSERT_EQ(replay::ReadPng(png, &headless), "");
    EXPECT_EQ(headless.width, 360);
}

// A hang-up (the terminal closed) ends the session as SIGTERM and SIGINT do:
// the window closes and the recording gets its last line.
class HangUp : public RecordedSession, public ::testing::WithParamInterface<int> {};

TEST_P(HangUp, ClosesTheWindowAndTheRecordingWithStatus0) {
    Move(100, 100);
    Pause(600);
    ASSERT_EQ(kill(program->pid(), GetParam()), 0);
    EXPECT_EQ(program->Wait(10000), 0);
    window = 0;
    const std::string text = ReadAll(recording);
    ASSERT_GT(text.size(), 24u);
    EXPECT_EQ(text.substr(text.size() - 24), "# the window was closed\n") << text;
}

INSTANTIATE_TEST_SUITE_P(Signals, HangUp, ::testing::Values(SIGHUP, SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGHUP ? "SIGHUP" : p.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

// Without a window manager a window mapped again has no keyboard focus, and
// SDL cannot capture the mouse: the release outside comes with no window.
TEST_F(RecordedSession, ADragReleasedOutsideAnUnfocusedWindowEnds) {
    Xdo({"windowunmap", "--sync", std::to_string(window)});
    Xdo({"windowmap", "--sync", std::to_string(window)});
    x11->Focus(0);  // as xdotool getwindowfocus shows it after the map: nobody's
    ASSERT_TRUE(Settle(320, 240));
    CheckTheDragEnds();
}

// The same under a window manager (openbox), which gives the window focus.
class RecordedSessionUnderAWindowManager : public RecordedSession {
protected:
    void SetUp() override {
        XvfbSuite::SetUp();
        if (HasFatalFailure()) return;
        wm = std::make_unique<x11test::Program>("/usr/bin/openbox", std::vector<std::string>{},
                                                std::vector<std::string>{"--sm-disable"});
        ASSERT_GT(wm->pid(), 0) << "openbox (scripts/install-deps.sh) cannot start";
        Pause(500);  // managing the screen before the window comes
        ASSERT_TRUE(wm->Alive()) << "openbox ended at once";
        RecordedSession::SetUp();
    }
    void TearDown() override {
        RecordedSession::TearDown();
        wm.reset();
    }
    std::unique_ptr<x11test::Program> wm;
};

TEST_F(RecordedSessionUnderAWindowManager, ADragReleasedOutsideTheWindowEnds) {
    CheckTheDragEnds();
}

// Where the program's standard streams go when its X server goes away.
struct StreamsCase {
    const char* name;
    const char* redirect;  // for the shell; $2 is a file in the test's folder
    bool stderrRead;       // the one line can be read back from $2
};

std::ostream& operator<<(std::ostream& out, const StreamsCase& c) { return out << c.name; }

class LostXServer : public ::testing::TestWithParam<StreamsCase> {};

// The X server going away is a lost display: status 1, one line, and the
// recording ends saying so (the frames before it written first). With
// standard error closed the recording must not take its number (and the
// line with it), nor the X connection (the line would kill the program with
// SIGPIPE).
TEST_P(LostXServer, EndsTheProgramWithStatus1AndTheRecordingSaysTheDisplayWasLost) {
    const StreamsCase& c = GetParam();
    auto xvfb = std::make_unique<testsupport::XvfbSession>();
    ASSERT_TRUE(xvfb->Running()) << xvfb->Error();
    replay_test::TempDir dir;
    const std::string recording = dir / "session.replay";
    const std::string err = dir / "stderr.txt";
    x11test::Program program("/bin/sh", {"SDL_VIDEODRIVER=x11"},
                             {"-c", std::string("exec \"$0\" --record \"$1\" ") + c.redirect, QUORVALENE_EXE,
                              recording, err});
    ASSERT_GT(program.pid(), 0);
    {
        x11test::X11Client x11;
        ASSERT_TRUE(x11.Connected());
        ASSERT_NE(x11.FindWindow(program.pid(), "Quorvalene"), 0ul);
    }
    Pause(300);  // in its loop, presenting
    xvfb.reset();
    EXPECT_EQ(program.Wait(10000), 1);
    if (c.stderrRead) {
        const std::string said = ReadAll(err);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.rfind("quorvalene: the display was lost (DISPLAY=", 0), 0u) << said;
    }
    const std::string text = ReadAll(recording);
    const std::size_t lastLine = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    EXPECT_EQ(text.compare(lastLine + 1, 26, "# the display was lost (DI"), 0) << text;
    EXPECT_NE(text.find("\nframe "), std::string::npos) << text;
    EXPECT_TRUE(replay::ParseScript(text).ok) << text;
    const x11test::Result replayed = x11test::Run({QUORVALENE_REPLAY_EXE, "--shot-last", dir / "last.png", recording});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
}

const StreamsCase kStreams[] = {
    {"StderrToAFile", "2>\"$2\"", true},
    {"StderrClosed", "2>&-", false},
    {"StdoutAndStderrClosed", ">&- 2>&-", false},
    {"StdinStdoutAndStderrClosed", "<&- >&- 2>&-", false},
};

INSTANTIATE_TEST_SUITE_P(Streams, LostXServer, ::testing::ValuesIn(kStreams),
                         [](const auto& param) { return std::string(param.param.name); });

// A second program recording to the same file is refused before it opens
// a display (so even without one it says so, with status 2), and the first
// session's recording stays whole.
TEST_F(RecordedSession, ASecondProgramRecordingToTheSameFileIsRefused) {
    Move(100, 100);
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"SDL_VIDEODRIVER=x11"}, std::vector<std::string>{"DISPLAY", "SDL_VIDEODRIVER"}}) {
        const x11test::Result second = x11test::Run({QUORVALENE_EXE, "--record", recording}, env);
        EXPECT_EQ(second.status, 2) << second.err;
        EXPECT_EQ(second.err, "quorvalene: cannot write the recording " + recording +
                                  ": another program is recording to it (it is locked)\n");
    }
    Move(200, 120);
    x11->RequestClose(window);
    ASSERT_EQ(program->Wait(10000), 0);
    window = 0;
    const std::string text = ReadAll(recording);
    EXPECT_EQ(text.rfind("# Quorvalene session recorded ", 0), 0u) << text;
    EXPECT_EQ(text.find("# Quorvalene session recorded ", 1), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 24), "# the window was closed\n") << text;
    EXPECT_TRUE(replay::ParseScript(text).ok) << text;
    EXPECT_EQ(ProgramLines(ReadAll(errPath)), "");
}

// Another client destroying the window (xdotool windowclose) ends the
// program as a lost display does: one line, status 1, and the recording
// ends saying so, instead of Xlib's several lines and a recording without
// an end.
TEST_F(RecordedSession, AWindowDestroyedByAnotherClientEndsItWithOneLine) {
    Move(100, 100);
    Pause(300);
    Xdo({"windowclose", std::to_string(window)});
    EXPECT_EQ(program->Wait(10000), 1);
    window = 0;
    const std::string said = ReadAll(errPath);
    EXPECT_EQ(said.rfind("quorvalene: the window was destroyed by another X client (DISPLAY=", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    const std::string text = ReadAll(recording);
    const std::size_t lastLine = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    EXPECT_EQ(text.compare(lastLine + 1, 42, "# the window was destroyed by another X cl"), 0) << text;
    EXPECT_TRUE(replay::ParseScript(text).ok) << text;
    const x11test::Result replayed = x11test::Run({QUORVALENE_REPLAY_EXE, "--shot-last", dir / "last.png", recording});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
}

// A recording deleted while the program runs is lost: said at the end,
// status 3, as for a write that failed.
TEST_F(RecordedSession, ARecordingDeletedWhileItRunsIsSaidAtTheEndWithStatus3) {
    Move(100, 100);
    ASSERT_EQ(unlink(recording.c_str()), 0);
    Move(200, 120);
    ASSERT_TRUE(Settle(320, 240));
    x11->RequestClose(window);
    EXPECT_EQ(program->Wait(10000), 3);
    window = 0;
    EXPECT_EQ(ProgramLines(ReadAll(errPath)), "quorvalene: the recording " + recording +
                                                  " was deleted while the program ran: the session is lost\n");
}

class RecordedSessionOnAFullDisk : public RecordedSession {
protected:
    RecordedSessionOnAFullDisk() { fileSizeBlocks = 1; }
};

TEST_F(RecordedSessionOnAFullDisk, TheWindowWorksOnAndTheProgramEndsWithStatus3) {
    Move(100, 100);
    Button("mousedown", "3");
    for (int x = 110; x < 300; x += 10) Move(x, 100 + x / 10);  // past 512 bytes
    Button("mouseup", "3");
    ASSERT_TRUE(Settle(320, 240));
    int sx, sy, bx, by;
    SquareAndBeside(&sx, &sy, &bx, &by);
    const std::uint32_t before = last.At(sx, sy);
    Move(sx, sy);
    Button("click", "1");
    ASSERT_TRUE(Changes(sx, sy, before)) << "the window stopped working with the recording";

    x11->RequestClose(window);
    EXPECT_EQ(program->Wait(10000), 3);
    window = 0;
    const std::string text = ReadAll(recording);
    ASSERT_FALSE(text.empty());
    EXPECT_LE(text.size(), 512u);
    EXPECT_EQ(text.back(), '\n') << "half a line at the end";
    EXPECT_EQ(text.find("# the window was closed"), std::string::npos);
    EXPECT_TRUE(replay::ParseScript(text).ok) << text;
}

// --- The command line, before any window.

// What the test's folder holds before the run.
enum class Given {
    kNothing,
    kFifo,   // "fifo", a FIFO nobody reads
    kNotes,  // "notes.txt", a file with a line of text
};

constexpr char kNotes[] = "not a recording\n";

struct OptionCase {
    std::vector<std::string> args;
    int status;
    const char* says;  // on stdout for status 0, else the one line on stderr
    Given given = Given::kNothing;
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c) {
    for (const std::string& a : c.args) out << '[' << replay_test::Printable(a, 200) << ']';
    return out;
}

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, ExitStatusAndOneLine) {
    const OptionCase& c = GetParam();
    replay_test::TempDir dir;
    std::vector<std::string> before;
    if (c.given == Given::kFifo) {
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        before = {"fifo"};
    } else if (c.given == Given::kNotes) {
        std::ofstream(dir / "notes.txt") << kNotes;
        before = {"notes.txt"};
    }
    std::vector<std::string> argv = {QUORVALENE_EXE};
    for (const std::string& a : c.args) {
        // "@" stands for the test's folder, "@x" for a file in it.
        argv.push_back(a.rfind("@", 0) == 0 ? dir.path() + (a.size() > 1 ? "/" + a.substr(1) : "") : a);
    }
    // No display: an option handled after opening one would fail with 1.
    // Run in the test's folder, so a name such as '-' taken as a file
    // would land there, be seen below and go with the folder.
    const x11test::Result r =
        x11test::Run(argv, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, 20000, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("quorvalene: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(dir.Entries(), before) << "a refused run left a file";
        if (c.given == Given::kNotes) {
            EXPECT_EQ(ReadAll(dir / "notes.txt"), kNotes) << "emptied";
        }
    }
}

const OptionCase kOptions[] = {
    {{"--help"}, 0, "--record FILE"},
    {{"-h"}, 0, "Exit status"},
    {{"--bogus"}, 2, "unknown option '--bogus'"},
    {{"--record"}, 2, "--record needs a FILE"},
    {{"--record="}, 2, "--record needs a FILE"},
    {{"stray"}, 2, "unexpected argument 'stray'"},
    {{"--record", "@a.replay", "--record", "@b.replay"}, 2, "--record given twice"},
    {{"--record", "@missing/a.replay"}, 2, "No such file or directory"},
    {{"--record", "@"}, 2, "Is a directory"},
    // Not waiting for a reader, before any window.
    {{"--record", "@fifo"}, 2, "a FIFO, not a regular file", Given::kFifo},
    {{"--record", "/dev/null"}, 2, "a character device, not a regular file"},
    // No display: the file keeps what it held.
    {{"--record", "@notes.txt"}, 1, "no display", Given::kNotes},
    // '-' is standard input to the replay tool: not a name for a recording.
    {{"--record", "-"}, 2, "--record needs a FILE, not '-'"},
    // A newline in the name is shown escaped: the message stays one line.
    {{"--record", "@new\nline/a.replay"}, 2, "/new\\x0Aline/a.replay: No such file"},
    // So is DEL, which a terminal would not show either.
    {{"--record", "@del\x7Fname/a.replay"}, 2, "/del\\x7Fname/a.replay: No such file"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Options, ::testing::ValuesIn(kOptions));

// Runs the program with its standard output a pipe whose reader has gone
// (`quorvalene --help | true`, once true has ended): the exit status (128 +
// the signal when one ended it) and what it wrote on stderr.
x11test::Result RunIntoAClosedPipe(const std::vector<std::string>& args) {
    replay_test::TempDir dir;
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    const std::string err = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = args;
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    x11test::Result r;
    if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    r.err = ReadAll(err);
    return r;
}

TEST(Help, IntoAPipeNobodyReadsIsStatus2NotSigpipe) {
    const x11test::Result r = RunIntoAClosedPipe({QUORVALENE_EXE, "--help"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvalene: cannot write the help: Broken pipe\n");
}

TEST(Help, ThatCannotBeWrittenIsStatus2) {
    const x11test::Result r = x11test::Run({"/bin/sh", "-c", "exec \"$0\" --help >/dev/full", QUORVALENE_EXE},
                                           {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvalene: cannot write the help: No space left on device\n");
}

// --- Too few descriptors (ulimit -n) for the display.

struct LimitCase {
    int free;  // descriptors the limit leaves beyond those open at the start
    bool recording;
    bool opens;  // the window comes; otherwise one line and status 1
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) {
    return out << c.free << " free" << (c.recording ? ", --record" : "");
}

class DescriptorLimit : public testsupport::XvfbSuite, public ::testing::WithParamInterface<LimitCase> {};

// Under the sanitizers their runtime takes one more on the way.
#ifdef QUORVALENE_SANITIZED
constexpr int kSanitizerDescriptors = 1;
#else
constexpr int kSanitizerDescriptors = 0;
#endif

// With too few descriptors left the program says that, not what SDL's
// other drivers said once the X server's connection could not be made; with
// just enough the window comes.
TEST_P(DescriptorLimit, TooFewIsSaidInOneLineJustEnoughOpensTheWindow) {
    const LimitCase& c = GetParam();
    replay_test::TempDir dir;
    const std::string err = dir / "stderr.txt";
    // The limit caps the numbers of new descriptors: 0 to 2 are open and
    // 3 to 9 closed, so it leaves `free` of them (and the recording takes
    // one). Standard error is redirected first: the shell's own
    // redirections take numbers above 10, past the limit.
    std::vector<std::string> args = {
        "-c",
        "exec 2>\"" + err + "\" 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && ulimit -n " +
            std::to_string(3 + c.free + (c.opens ? kSanitizerDescriptors : 0)) +
            " && exec \"$0\" \"$@\"",
        QUORVALENE_EXE};
    if (c.recording) args.insert(args.end(), {"--record", dir / "session.replay"});
    // SDL left to choose its driver, as a user's shell would.
    x11test::Program program("/bin/sh", {"SDL_VIDEODRIVER"}, args);
    ASSERT_GT(program.pid(), 0);
    if (c.opens) {
        x11test::X11Client x11;
        const unsigned long window = x11.FindWindow(program.pid(), "Quorvalene");
        ASSERT_NE(window, 0ul) << ReadAll(err);
        x11.RequestClose(window);
        EXPECT_EQ(program.Wait(10000), 0) << ReadAll(err);
        return;
    }
    EXPECT_EQ(program.Wait(10000), 1);
    const std::string said = ReadAll(err);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("quorvalene: out of file descriptors: opening the display needs 3 free, and the limit of ", 0), 0u)
        << said;
    EXPECT_NE(said.find(" (ulimit -n) leaves " + std::to_string(c.free - (c.recording ? 1 : 0)) + "\n"),
              std::string::npos)
        << said;
}

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorLimit,
                         ::testing::Values(LimitCase{1, false, false}, LimitCase{2, false, false},
                                           LimitCase{3, true, false}, LimitCase{3, false, true},
                                           LimitCase{4, true, true}),
                         [](const auto& param) {
                             return std::to_string(param.param.free) + "Free" +
                                    (param.param.recording ? "Recording" : "");
                         });

}  // namespace
