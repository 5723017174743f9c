// The built quorvalene-replay binary: its command line, exit statuses and
// messages, and that a refused script writes nothing at all.
#include "tool_runner.h"

#include <json.h>

#include <script.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using replay_test::RunTool;
using replay_test::Slurp;
using replay_test::TempDir;
using replay_test::ToolRun;

// Runs the real program in a fresh temporary folder and judges it from outside: exit status, both
// output streams and the files left behind. A test writes its script into the folder or feeds it
// on standard input, then calls RunTool, which waits for the end and removes its own stream files.
// Entries therefore sees just the script and what the tool made. The statuses expected are 0 for
// success, 2 for a command line mistake and 1 for a script that is refused or fails while running.
std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(ToolTest, HelpExitsZeroAndDocumentsEveryCommand) {
    TempDir dir;
    const ToolRun run = RunTool(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("usage: quorvalene-replay [--out DIR] [--log] [--shot-last FILE.png]"),
              std::string::npos);
    EXPECT_NE(run.out.find("  --gif-all FILE.gif"), std::string::npos);
    // Walks the enum by number, so GifEnd has to stay the last command and the values have to run
    // from 0 without gaps.
    for (int k = 0; k <= static_cast<int>(replay::CommandKind::GifEnd); ++k) {
        const std::string word = replay::CommandName(static_cast<replay::CommandKind>(k));
        // The spaces on both sides keep a command name from matching inside a longer word.
        EXPECT_NE(run.out.find("  " + word + " "), std::string::npos) << word << " is not in --help";
    }
}

// The arguments after the program name, and a piece of text the error line must contain.
struct UsageCase {
    std::vector<std::string> args;
    const char* message;
};

TEST(ToolTest, CommandLineMistakesExitTwoWithOneLine) {
    // None of the named scripts exist in the folder. A row that expects an option message
    // therefore also shows that options are checked before the script is opened.
    const UsageCase cases[] = {
        {{}, "missing SCRIPT"},
        {{"--bogus", "s.replay"}, "unknown option '--bogus'"},
        {{"--out"}, "--out needs a folder"},
        {{"a.replay", "b.replay"}, "one script only"},
        {{"no-such-script.replay"}, "cannot read no-such-script.replay: No such file"},
        {{"."}, "cannot read .: Is a directory"},
        {{"--shot-last"}, "--shot-last needs a FILE.png"},
        {{"--shot-last", "last.jpg", "s.replay"}, "--shot-last needs a FILE.png, not 'last.jpg'"},
        {{"--gif-all=all.png", "s.replay"}, "--gif-all needs a FILE.gif, not 'all.png'"},
        {{"--gif-all=", "s.replay"}, "--gif-all needs a FILE.gif, not ''"},
        {{"--max-frames"}, "--max-frames needs a number"},
        {{"--max-frames", "0", "s.replay"}, "--max-frames needs a whole number from 1 up, not '0'"},
        {{"--max-bytes=1e6", "s.replay"}, "--max-bytes needs a whole number from 1 up, not '1e6'"},
        {{"--max-bytes", "-5", "s.replay"}, "--max-bytes needs a whole number from 1 up, not '-5'"},
    };
    for (const UsageCase& c : cases) {
        TempDir dir;
        const ToolRun run = RunTool(dir, c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
        // With start position 0, rfind can match only at the very beginning, so this is a prefix
        // test.
        EXPECT_EQ(run.err.rfind("quorvalene-replay: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The whole script is checked first: good shot lines before the bad one do
// not run, and no folder or file appears.
TEST(ToolTest, BadLineRunsNothingAndWritesNothing) {
    TempDir dir;
    std::ofstream(dir / "bad.replay") << "frame\nshot one.png\nstate\n\n# next is wrong\nmove 12abc 3\nshot two.png\n";
    const ToolRun run = RunTool(dir, {"--log", "--out", "pictures", "bad.replay"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bad.replay:6: move: x '12abc' is not a whole number\n");
    EXPECT_EQ(run.out, "");  // not even the state line before it
    // The pictures folder is missing as well, so the output folder is not made until the script
    // has passed the check.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"bad.replay"});
}

TEST(ToolTest, RunTimeFailureNamesTheLine) {
    TempDir dir;
    const ToolRun run = RunTool(dir, {"--out", "o", "-"}, "# starts too early\nshot x.png\nframe\nshot y.png\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("<stdin>:2: shot: no frame has been presented yet", 0), 0u) << run.err;
    EXPECT_EQ(Lines(run.err), 1u);
    // This script passes the check, so the output folder exists. It is empty because the run stops
    // at the first failure and never reaches the second shot, which does follow a frame.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"o"});
}

TEST(ToolTest, ClickRunLogsOneJsonLinePerStateAndWritesTheShot) {
    TempDir dir;
    std::ofstream(dir / "click.replay") << "frame\nstate\nldown 160 100\nlup 160 100\nframe\nstate\nshot views/hit.png\n";
    const ToolRun logged = RunTool(dir, {"--log", "--out=out", "click.replay"});
    EXPECT_EQ(logged.status, 0) << logged.err;
    EXPECT_EQ(logged.err, "");
    std::istringstream lines(logged.out);
    std::vector<replay_test::Json> states;
    for (std::string line; std::getline(lines, line);) {
        auto json = replay_test::ParseJson(line);
        ASSERT_TRUE(json.has_value()) << line;
        states.push_back(*json);
    }
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].at("line").get<double>(), 2);
    EXPECT_EQ(states[1].at("line").get<double>(), 6);
    // The first colour is white before the click and must differ after it, which shows that the
    // click had an effect.
    EXPECT_EQ(states[0].at("colors").at(0), "#FFFFFFFF");
    EXPECT_NE(states[1].at("colors").at(0), "#FFFFFFFF");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out/views/hit.png"));

    // Without --log the same run prints nothing.
    const ToolRun quiet = RunTool(dir, {"--out", "quiet", "click.replay"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    // Compares the two pictures byte for byte, so the run has to be repeatable and logging must
    // not change it. A missing file would read as empty text and differ from the first picture.
    EXPECT_EQ(Slurp(dir / "quiet/views/hit.png"), Slurp(dir / "out/views/hit.png"));
}

}  // namespace
