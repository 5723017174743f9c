// Input sent without pauses, as GUI automation, kiosks and xinit sessions
// send it: each sequence is one xdotool command, repeated 20 times against
// the real program recording its session, on an X server with no window
// manager and under openbox. Every press, release and move must be recorded
// where and as the X server reported it, whatever the pointer did next, and
// the session must replay to the end of every drag.
//
// What they guard: SDL ungrabs the pointer on every EnterNotify it reads, and
// that ended the server's grab of a press the program had not read yet, so
// a drag's moves outside and its release went to the root window; and SDL's
// pointer events carry where SDL last saw the pointer, not where the server
// saw the press.
#include "e2e_support.h"
#include <script.h>

#include <replay/temp_dir.h>
#include <x11_client.h>
#include <xvfb_suite.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::ReadAll;
using e2e::Pause;

constexpr int kRepetitions = 20;

// One step of a sequence, in client coordinates for moves.
struct Step {
    enum Kind { kMove, kDown, kUp } kind;
    int a = 0;  // x, or the button
    int b = 0;  // y
};

Step MoveTo(int x, int y) { return {Step::kMove, x, y}; }
Step Down(int button) { return {Step::kDown, button, 0}; }
Step Up(int button) { return {Step::kUp, button, 0}; }

struct Sequence {
    const char* name;
    std::vector<Step> before;  // sent first, as a command of its own, and waited for
    std::vector<Step> steps;   // then these, in one command
    // The pointer reports they must leave in the recording, in order.
    std::vector<std::string> beforeRecorded;
    std::vector<std::string> recorded;
    // Under the window manager, where the server reports otherwise (empty:
    // the same).
    std::vector<std::string> recordedUnderAWindowManager = {};
};

// The three, the window's client area at (100, 100) on the screen.
const Sequence kSequences[] = {
    {"DragReleasedOutside",
     {},
     {MoveTo(160, 120), Down(3), MoveTo(200, 140), MoveTo(400, 300), MoveTo(600, 400), Up(3)},
     {},
     {"move 160 120", "rdown 160 120", "move 200 140", "move 400 300", "move 600 400", "rup 600 400"}},
    {"ClickAfterADragReleasedOutside",
     {MoveTo(200, 130), Down(3), MoveTo(330, 250), Up(3)},
     {MoveTo(143, 92), Down(1), Up(1), MoveTo(300, 10)},
     {"rdown 200 130", "move 330 250", "rup 330 250"},
     {"move 143 92", "ldown 143 92", "lup 143 92"},
     // openbox takes each press first (click to focus) and holds the
     // pointer's buttons until it lets the press through; when the move
     // after the release is made meanwhile, the server gives the release
     // that place (xev is told the same).
     {"move 143 92", "ldown 143 92", "lup 143 92|lup 300 10"}},
    {"DragOutAndBackIn",
     {},
     {MoveTo(160, 120), Down(3), MoveTo(400, 300), MoveTo(200, 150), Up(3)},
     {},
     {"move 160 120", "rdown 160 120", "move 400 300", "move 200 150", "rup 200 150"}},
};

std::ostream& operator<<(std::ostream& out, const Sequence& s) { return out << s.name; }

// The pointer reports among `lines` (frames, comments and `after N` left out).
std::vector<std::string> PointerReports(const std::string& lines) {
    std::vector<std::string> out;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("after ", 0) == 0) line = line.substr(line.find(' ', 6) + 1);
        for (const char* kind : {"move ", "ldown ", "lup ", "rdown ", "rup ", "mdown ", "mup ", "capture-lost"}) {
            if (line.rfind(kind, 0) == 0) out.push_back(line);
        }
    }
    return out;
}

bool IsButton(const std::string& report) { return report.rfind("move ", 0) != 0; }

// Whether `report` is the expected one (or one of several, "a|b").
bool Is(const std::string& report, const std::string& expected) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t bar = expected.find('|', from);
        if (expected.compare(from, bar == std::string::npos ? std::string::npos : bar - from, report) == 0) return true;
        if (bar == std::string::npos) return false;
        from = bar + 1;
    }
}

// Whether `got` holds `expected` in order, and no press or release besides.
bool Matches(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    std::size_t next = 0;
    for (const std::string& report : got) {
        if (next < expected.size() && Is(report, expected[next])) {
            ++next;
        } else if (IsButton(report)) {
            return false;
        }
    }
    return next == expected.size();
}

// What a window can be sent under a window manager that takes each press
// first (openbox: click to focus): the server sends the moves made while
// the manager holds a press to the manager, so from a press to its release
// only the release's own place is owed (a plain client such as xev misses
// those moves just the same).
std::vector<std::string> OwedUnderAWindowManager(const std::vector<std::string>& expected) {
    std::vector<std::string> owed;
    bool pressed = false;
    for (const std::string& report : expected) {
        if (IsButton(report)) pressed = report.find("down ") != std::string::npos;
        if (pressed && !IsButton(report)) continue;
        owed.push_back(report);
    }
    return owed;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

class FastInput : public testsupport::XvfbSuite, public ::testing::WithParamInterface<Sequence> {
protected:
    void StartWindowManager() {
        wm = std::make_unique<x11test::Program>("/usr/bin/openbox", std::vector<std::string>{},
                                                std::vector<std::string>{"--sm-disable"});
        ASSERT_GT(wm->pid(), 0) << "openbox (scripts/install-deps.sh) cannot start";
        Pause(500);  // managing the screen before the window comes
        ASSERT_TRUE(wm->Alive()) << "openbox ended at once";
    }

    void StartProgram() {
        x11 = std::make_unique<x11test::X11Client>();
        ASSERT_TRUE(x11->Connected());
        recording = dir / "session.replay";
        program = std::make_unique<x11test::Program>(QUORVALENE_EXE, std::vector<std::string>{"SDL_VIDEODRIVER=x11"},
                                                     std::vector<std::string>{"--record", recording});
        ASSERT_GT(program->pid(), 0);
        window = x11->FindWindow(program->pid(), "Quorvalene");
        ASSERT_NE(window, 0ul) << "no visible window titled Quorvalene";
        ASSERT_TRUE(x11test::Xdotool({"windowmove", "--sync", std::to_string(window), "100", "100"}));
        Pause(300);
        ASSERT_TRUE(x11->ScreenOrigin(window, &originX, &originY));
    }

    void TearDown() override {
        if (window != 0 && program->Alive()) {
            x11->RequestClose(window);
            program->Wait(10000);
        }
        program.reset();
        wm.reset();
    }

    // The steps as one xdotool command, in screen coordinates.
    bool Send(const std::vector<Step>& steps) {
        std::vector<std::string> args;
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::kMove:
                    args.insert(args.end(), {"mousemove", std::to_string(originX + step.a), std::to_string(originY + step.b)});
                    break;
                case Step::kDown: args.insert(args.end(), {"mousedown", std::to_string(step.a)}); break;
                case Step::kUp: args.insert(args.end(), {"mouseup", std::to_string(step.a)}); break;
            }
        }
        return x11test::Xdotool(args);
    }

    // The whole lines written after `offset`.
    std::string LinesAfter(std::size_t offset) const {
        const std::string text = ReadAll(recording);
        if (offset >= text.size()) return "";
        const std::size_t end = text.rfind('\n');
        return end == std::string::npos || end < offset ? "" : text.substr(offset, end + 1 - offset);
    }

    // The pointer reports recorded since `*offset` once the last expected
    // one has come (or a while has passed); *offset moves past them.
    std::vector<std::string> RecordedSince(std::size_t* offset, const std::string& last) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (;;) {
            const std::vector<std::string> got = PointerReports(LinesAfter(*offset));
            if (std::any_of(got.begin(), got.end(), [&](const std::string& r) { return Is(r, last); })) break;
            if (std::chrono::steady_clock::now() >= deadline) break;
            Pause(20);
        }
        Pause(100);  // anything that would follow late comes too
        const std::string text = LinesAfter(*offset);
        *offset += text.size();
        return PointerReports(text);
    }

    void RunRepetitions() {
        const Sequence& s = GetParam();
        std::vector<std::string> beforeRecorded = s.beforeRecorded;
        std::vector<std::string> recorded =
            wm != nullptr && !s.recordedUnderAWindowManager.empty() ? s.recordedUnderAWindowManager : s.recorded;
        if (wm != nullptr) {
            beforeRecorded = OwedUnderAWindowManager(beforeRecorded);
            recorded = OwedUnderAWindowManager(recorded);
        }
        std::size_t offset = ReadAll(recording).size();
        int failed = 0;
        for (int i = 0; i < kRepetitions; ++i) {
            if (!s.before.empty()) {
                ASSERT_TRUE(Send(s.before));
                const std::vector<std::string> got = RecordedSince(&offset, beforeRecorded.back());
                if (!Matches(got, beforeRecorded)) {
                    ++failed;
                    ADD_FAILURE() << "repetition " << i << ": before it, recorded\n" << Joined(got) << "expected\n"
                                  << Joined(beforeRecorded);
                    continue;
                }
            }
            ASSERT_TRUE(Send(s.steps));
            const std::vector<std::string> got = RecordedSince(&offset, recorded.back());
            if (!Matches(got, recorded)) {
                ++failed;
                ADD_FAILURE() << "repetition " << i << ": recorded\n" << Joined(got) << "expected\n" << Joined(recorded);
            }
        }
        EXPECT_EQ(failed, 0) << failed << " of " << kRepetitions << " repetitions failed";

        // Every drag ended: the replay does not end dragging.
        x11->RequestClose(window);
        ASSERT_EQ(program->Wait(10000), 0);
        window = 0;
        const std::string text = ReadAll(recording);
        ASSERT_TRUE(replay::ParseScript(text).ok) << text;
        std::ofstream(recording, std::ios::app) << "state\n";
        const x11test::Result replayed = x11test::Run({QUORVALENE_REPLAY_EXE, "--log", recording});
        ASSERT_EQ(replayed.status, 0) << replayed.err;
        EXPECT_NE(replayed.out.find("\"dragging\":false"), std::string::npos) << replayed.out;
    }

    replay_test::TempDir dir;
    std::string recording;
    std::unique_ptr<x11test::Program> wm;
    std::unique_ptr<x11test::X11Client> x11;
    std::unique_ptr<x11test::Program> program;
    unsigned long window = 0;
    int originX = 0, originY = 0;
};

using FastInputWithoutAWindowManager = FastInput;
using FastInputUnderAWindowManager = FastInput;

TEST_P(FastInputWithoutAWindowManager, EveryReportIsRecordedWhereTheServerSawIt) {
    StartProgram();
    if (HasFatalFailure()) return;
    RunRepetitions();
}

TEST_P(FastInputUnderAWindowManager, EveryReportIsRecordedWhereTheServerSawIt) {
    StartWindowManager();
    if (HasFatalFailure()) return;
    StartProgram();
    if (HasFatalFailure()) return;
    RunRepetitions();
}

auto Name = [](const ::testing::TestParamInfo<Sequence>& p) { return std::string(p.param.name); };
INSTANTIATE_TEST_SUITE_P(Sequences, FastInputWithoutAWindowManager, ::testing::ValuesIn(kSequences), Name);
INSTANTIATE_TEST_SUITE_P(Sequences, FastInputUnderAWindowManager, ::testing::ValuesIn(kSequences), Name);

}  // namespace
