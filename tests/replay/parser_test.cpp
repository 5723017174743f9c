// The script parser: every good line becomes the right command, every bad
// line is refused with its line number and a reason, nothing is half-parsed,
// and arbitrary bytes never crash it.
#include "printable.h"

#include <script.h>
#include <output_path.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace {

using replay::CommandKind;
using replay::ParseScript;

// `a` and `b` are the command's two numbers, or their defaults where the line leaves them out.
// BecomesItsCommand compares them just for kinds that use them, so in a `shot` row the zeros are
// filler.
struct GoodLine {
    const char* text;
    CommandKind kind;
    int a;
    int b;
    const char* path;
};

// GoogleTest finds this through the namespace of GoodLine. Without it a failing case would be
// shown as raw bytes, pointer values included. Printable is needed because some rows hold a tab or
// a carriage return.
std::ostream& operator<<(std::ostream& out, const GoodLine& c) {
    return out << '"' << replay_test::Printable(c.text) << '"';
}

// Rows sit on the limits and on the odd spellings that must still parse: `007` is decimal 7 and
// `-0` is 0, a bare `frame` means one frame, and a `#` ends the line even when it touches a
// number. The `gif-start` rows have no `gif-end` after them, so a recording left open is not a
// parse error.
const GoodLine kGoodLines[] = {
    {"size 640 360", CommandKind::Size, 640, 360, ""},
    {"size 0 0", CommandKind::Size, 0, 0, ""},
    {"size 16384 1", CommandKind::Size, 16384, 1, ""},
    // Larger than the device takes, as a window may report: refused there.
    {"size 20000 100", CommandKind::Size, 20000, 100, ""},
    {"move -32768 32767", CommandKind::Move, -32768, 32767, ""},
    {"move 007 -0", CommandKind::Move, 7, 0, ""},
    {"ldown 1 2", CommandKind::LeftDown, 1, 2, ""},
    {"lup 3 4", CommandKind::LeftUp, 3, 4, ""},
    {"rdown -5 6", CommandKind::RightDown, -5, 6, ""},
    {"rup 7 -8", CommandKind::RightUp, 7, -8, ""},
    {"wheel -120", CommandKind::Wheel, -120, 0, ""},
    {"wheel 32767", CommandKind::Wheel, 32767, 0, ""},
    {"wheel 0", CommandKind::Wheel, 0, 0, ""},
    {"capture-lost", CommandKind::CaptureLost, 0, 0, ""},
    {"dpi 192", CommandKind::Dpi, 192, 0, ""},
    {"dpi 1536", CommandKind::Dpi, 1536, 0, ""},
    {"frame", CommandKind::Frame, 1, 1, ""},
    {"frame 100000", CommandKind::Frame, 100000, 1, ""},
    {"shot out.png", CommandKind::Shot, 0, 0, "out.png"},
    {"shot views/left/a.png", CommandKind::Shot, 0, 0, "views/left/a.png"},
    {"state", CommandKind::State, 0, 0, ""},
    {"gif-start a.gif", CommandKind::GifStart, replay::kDefaultGifDelay, replay::kDefaultGifDelay, "a.gif"},
    {"gif-start a.gif 10", CommandKind::GifStart, 10, replay::kDefaultGifDelay, "a.gif"},
    {" \tmove\t 3   4  # a comment", CommandKind::Move, 3, 4, ""},
    {"move 3 4\r", CommandKind::Move, 3, 4, ""},
    {"move 3 4#no space before the comment", CommandKind::Move, 3, 4, ""},
    {"mdown 9 -9", CommandKind::MiddleDown, 9, -9, ""},
    {"mup 10 11", CommandKind::MiddleUp, 10, 11, ""},
    {"pause 1", CommandKind::Pause, 1, 0, ""},
    {"pause 3600000", CommandKind::Pause, 3600000, 0, ""},
};

class GoodLineTest : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodLineTest, BecomesItsCommand) {
    const GoodLine& c = GetParam();
    // The line sits after a comment and a blank line, so its number is 3.
    const std::string text = std::string("# header\n\n") + c.text + "\n";
    const replay::ParsedScript script = ParseScript(text);
    // These two checks are ASSERTs because the code below indexes commands[0], which does not
    // exist when the line was refused.
    ASSERT_TRUE(script.ok) << script.error.reason;
    ASSERT_EQ(script.commands.size(), 1u);
    const replay::Command& command = script.commands[0];
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.line, 3);
    // Compared for all kinds, so a command that takes no file name must leave its path empty.
    EXPECT_EQ(command.path, c.path);
    // Decides which numbers count. For `gif-start a.gif 10` just the delay in `a`, 10, is checked;
    // whatever the row holds in `b` is ignored.
    switch (c.kind) {
        case CommandKind::CaptureLost:
        case CommandKind::State:
        case CommandKind::Shot:
            break;
        case CommandKind::Wheel:
        case CommandKind::Frame:
        case CommandKind::GifStart:
        case CommandKind::Pause:
            EXPECT_EQ(command.a, c.a);
            break;
        // Size, the moves, the buttons and `dpi` land here. For `dpi 192` this also demands that
        // the unused `b` stays 0. A new command kind falls in here too, unless it gets a case of
        // its own above.
        default:
            EXPECT_EQ(command.a, c.a);
            EXPECT_EQ(command.b, c.b);
    }
}

// GoogleTest numbers the cases by their place in the table, so a row inserted in the middle
// renumbers those after it. The prefix can be the same as for BadLineTest because the full test
// name includes the fixture.
INSTANTIATE_TEST_SUITE_P(Lines, GoodLineTest, ::testing::ValuesIn(kGoodLines));

// `reason` is searched for inside the message, so a row pins just the part that matters to it and
// the wording around it may change.
struct BadLine {
    const char* text;
    const char* reason;  // a part of the message
};

std::ostream& operator<<(std::ostream& out, const BadLine& c) {
    return out << '"' << replay_test::Printable(c.text) << '"';
}

// Several rows fix which complaint wins. A number too long for 64 bits is reported as out of
// range, not as malformed. With too many arguments the first surplus one is named: `after 0 size 1
// 2 3 4 5 6` complains about '3', since size takes two. The word following `after N` is looked up
// as a plain command, which makes a second `after` unknown. A vertical tab does not separate
// words, so it spoils the number it touches.
const BadLine kBadLines[] = {
    {"jump 1 2", "unknown command 'jump'"},
    {"Move 1 2", "unknown command 'Move'"},
    {"move 1", "expected 'move X Y', got 1 argument"},
    {"move", "got 0 arguments"},
    {"move 1 2 3", "(extra '3')"},
    {"move 12abc 3", "x '12abc' is not a whole number"},
    {"move 1 2.5", "y '2.5' is not a whole number"},
    {"move 0x10 2", "is not a whole number"},
    {"move +1 2", "is not a whole number"},
    {"move - 2", "is not a whole number"},
    {"move 32768 0", "x 32768 is outside -32768..32767"},
    {"ldown 0 -32769", "y -32769 is outside -32768..32767"},
    {"rup 99999999999999999999 0", "is outside -32768..32767"},
    {"wheel 40000", "wheel delta 40000 is outside -32768..32767"},
    {"wheel -32769", "is outside -32768..32767"},
    {"wheel", "expected 'wheel DELTA'"},
    {"size -1 10", "width -1 is outside 0..32767"},
    {"size 32768 10", "width 32768 is outside 0..32767"},
    {"size 10 32768", "height 32768 is outside 0..32767"},
    {"size 10", "expected 'size W H'"},
    {"frame 0", "frame count 0 is outside 1..100000"},
    {"frame 100001", "frame count 100001 is outside 1..100000"},
    {"frame 1 2", "(extra '2')"},
    {"shot", "expected 'shot FILE.png'"},
    {"shot /tmp/a.png", "absolute"},
    {"shot ../a.png", "'..' is not allowed"},
    {"shot a/../../b.png", "'..' is not allowed"},
    {"shot a.jpg", "must end in .png"},
    {"shot a.png b.png", "(extra 'b.png')"},
    {"state now", "(extra 'now')"},
    {"capture-lost 1", "(extra '1')"},
    {"dpi", "expected 'dpi N'"},
    {"dpi 0", "dpi 0 is outside 1..1536"},
    {"dpi 1537", "dpi 1537 is outside 1..1536"},
    {"dpi 2 3", "(extra '3')"},
    {"gif-start a.png", "must end in .gif"},
    {"gif-start a.gif 0", "GIF delay 0 is outside"},
    {"gif-end", "gif-end without gif-start"},
    {"move 1 2\v", "is not a whole number"},
    {"mdown 1", "expected 'mdown X Y'"},
    {"after 0", "expected 'after N COMMAND', got 1 argument"},
    {"after", "got 0 arguments"},
    {"after x move 1 2", "look count 'x' is not a whole number"},
    {"after -1 move 1 2", "look count -1 is outside 0..100000"},
    {"after 100001 move 1 2", "look count 100001 is outside"},
    {"after 0 frame 2", "only an input command can follow it, not 'frame'"},
    {"after 0 shot a.png", "not 'shot'"},
    {"after 0 after 0 move 1 2", "unknown command 'after'"},
    {"after 0 move 1", "expected 'move X Y', got 1 argument"},
    {"after 0 ldown 1 2 3", "(extra '3')"},
    {"after 0 size 1 2 3 4 5 6", "(extra '3')"},
    {"pause", "expected 'pause MS', got 0 arguments"},
    {"pause 0", "pause 0 is outside 1..3600000"},
    {"pause 3600001", "pause 3600001 is outside 1..3600000"},
    {"pause 1.5", "is not a whole number"},
    {"after 0 pause 10", "only an input command can follow it, not 'pause'"},
};

class BadLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLineTest, RefusedWithLineAndReason) {
    const BadLine& c = GetParam();
    // Good lines before and after: the error names line 3 and no command of
    // the script is handed out.
    const std::string text = std::string("frame\n# comment\n") + c.text + "\nshot after.png\n";
    const replay::ParsedScript script = ParseScript(text);
    EXPECT_FALSE(script.ok);
    EXPECT_EQ(script.error.line, 3);
    // find returns npos when the expected part is absent; the whole message is printed then, to
    // show what the parser said instead.
    EXPECT_NE(script.error.reason.find(c.reason), std::string::npos) << script.error.reason;
    EXPECT_TRUE(script.commands.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, BadLineTest, ::testing::ValuesIn(kBadLines));

TEST(ScriptTest, EmbeddedNulIsRefusedAndShownEscaped) {
    // The explicit length 11 keeps the NUL and what follows it. Built from the literal alone, the
    // string would end at the NUL and be `move 1 2`, a good line.
    const std::string text("move 1 2\0x\n", 11);
    const replay::ParsedScript script = ParseScript(text);
    ASSERT_FALSE(script.ok);
    EXPECT_EQ(script.error.line, 1);
    EXPECT_NE(script.error.reason.find("\\x00"), std::string::npos) << script.error.reason;
}

TEST(ScriptTest, MessagesShowOddBytesEscapedAndLongWordsCut) {
    const replay::ParsedScript odd = ParseScript("\x01\xff\n");
    ASSERT_FALSE(odd.ok);
    // The expected text is the escaped form, a backslash, an x and two upper-case hex digits for
    // each byte, inside the quotes the message puts around the word.
    EXPECT_NE(odd.error.reason.find("'\\x01\\xFF'"), std::string::npos) << odd.error.reason;
    const replay::ParsedScript longWord = ParseScript(std::string(5000, 'z'));
    ASSERT_FALSE(longWord.ok);
    // The word alone is 5000 bytes, so a message below 200 proves it was shortened.
    EXPECT_LT(longWord.error.reason.size(), 200u);
}

TEST(ScriptTest, LinesKeepTheirNumbersAcrossCommentsBlanksAndCrlf) {
    // The lines are: 1 comment, 2 blank, 3 `frame`, 4 spaces, 5 indented comment, 6 `state`, 7
    // `shot`. A carriage return before the newline must not count as a line of its own.
    const replay::ParsedScript script =
        ParseScript("# start\r\n\r\nframe\r\n   \n\t# indented comment\nstate\nshot a.png");
    ASSERT_TRUE(script.ok) << script.error.reason;
    ASSERT_EQ(script.commands.size(), 3u);
    EXPECT_EQ(script.commands[0].line, 3);
    EXPECT_EQ(script.commands[1].line, 6);
    EXPECT_EQ(script.commands[2].line, 7);  // last line without a newline
}

// No commands is a success here, while a refused script has no commands either. Callers must look
// at `ok` to tell the two apart.
TEST(ScriptTest, EmptyAndCommentOnlyScriptsHaveNoCommands) {
    for (const char* text : {"", "\n\n", "# nothing\n  # at all"}) {
        const replay::ParsedScript script = ParseScript(text);
        EXPECT_TRUE(script.ok) << text;
        EXPECT_TRUE(script.commands.empty()) << text;
    }
}

TEST(ScriptTest, GifRecordingsMayNotNest) {
    const replay::ParsedScript nested = ParseScript("gif-start a.gif\nframe\ngif-start b.gif\n");
    ASSERT_FALSE(nested.ok);
    EXPECT_EQ(nested.error.line, 3);
    EXPECT_NE(nested.error.reason.find("since line 1"), std::string::npos) << nested.error.reason;
    // One after another is fine.
    EXPECT_TRUE(ParseScript("gif-start a.gif\ngif-end\ngif-start b.gif\ngif-end\n").ok);
}

TEST(ScriptTest, OversizedScriptIsRefusedAsAWhole) {
    const std::string text(replay::kMaxScriptBytes + 1, '\n');
    const replay::ParsedScript script = ParseScript(text);
    EXPECT_FALSE(script.ok);
    EXPECT_EQ(script.error.line, 0);
    EXPECT_NE(script.error.reason.find("16 MiB"), std::string::npos);
}

// Arbitrary bytes, biased towards script-like text: never a crash (the
// sanitizer build checks the reads), and whatever comes out obeys the limits.
TEST(ScriptTest, ArbitraryBytesGiveValidCommandsOrACleanError) {
    // An array, not a pointer, because it contains a NUL: `sizeof` counts past it where strlen
    // would stop. The `- 1` below drops just the terminator.
    static const char kAlphabet[] = "sizemovldupwhecatr-fpngif./#0123456789 \t\n\r-+x\x00\xff\\";
    // The standard fixes the output of mt19937 for a given seed, and plain `%` is used on it, so a
    // failing round can be repeated on another platform.
    std::mt19937 random(12345);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 120);
        for (int i = 0; i < length; ++i) {
            text += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                      : kAlphabet[random() % (sizeof kAlphabet - 1)];
        }
        if (round % 3 == 0) text = "move " + text;  // reach the number parsing more often
        // The last line may lack a newline, hence the 1; empty text counts as one line. This is
        // the upper bound for the line numbers checked below.
        const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        const replay::ParsedScript script = ParseScript(text);
        if (!script.ok) {
            EXPECT_GE(script.error.line, 1);
            EXPECT_LE(script.error.line, lines);
            EXPECT_FALSE(script.error.reason.empty());
            for (const char c : script.error.reason) {
                // Holds whether char is signed or not: a byte from 0x80 up is either negative and
                // fails the first test, or large and fails the second.
                ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "unprintable byte in: " << script.error.reason;
            }
            EXPECT_TRUE(script.commands.empty());
            continue;
        }
        ++accepted;
        int previousLine = 0;
        for (const replay::Command& command : script.commands) {
            // Strictly greater: commands come in script order and a line yields at most one.
            EXPECT_GT(command.line, previousLine);
            EXPECT_LE(command.line, lines);
            previousLine = command.line;
            if (command.kind == CommandKind::Shot) {
                // An empty result from CheckOutputName means the name is accepted, so the parser
                // may not let through a path that the rule itself refuses.
                EXPECT_EQ(replay::CheckOutputName(command.path, ".png"), "");
            }
            if (command.kind == CommandKind::Frame) {
                EXPECT_GE(command.a, 1);
                EXPECT_LE(command.a, replay::kMaxFrames);
            }
            if (command.kind == CommandKind::Size) {
                EXPECT_GE(std::min(command.a, command.b), 0);
                EXPECT_LE(std::max(command.a, command.b), replay::kMaxWindowSide);
            }
            EXPECT_GE(std::min(command.a, command.b), replay::kMinCoordinate);
            EXPECT_LE(std::max(command.a, command.b), replay::kMaxCoordinate);
        }
    }
    EXPECT_GT(accepted, 0);  // the generator does reach the good paths
}

}  // namespace

// What a recording holds: every command the recorder writes, through the
// tool's own writer and back, is the same command, `after` included; and
// a recording as a whole passes the ordinary checks.
namespace {

// Builds a command without the parser. `after` of -1 means the line has no `after` prefix, which
// differs from 0: that is written out as `after 0`.
replay::Command Made(CommandKind kind, int a = 0, int b = 0, int after = -1) {
    replay::Command c;
    c.kind = kind;
    c.a = a;
    c.b = b;
    c.after = after;
    return c;
}

struct RecordedLine {
    replay::Command command;
    const char* text;  // as the writer puts it
};

std::ostream& operator<<(std::ostream& out, const RecordedLine& c) { return out << '"' << c.text << '"'; }

// The numbers a kind does not use must equal what the parser fills in, since they are compared as
// well. The writer always spells out the frame count, `frame 1`, though the parser also takes a
// bare `frame`.
const RecordedLine kRecordedLines[] = {
    {Made(CommandKind::Size, 320, 240), "size 320 240"},
    {Made(CommandKind::Size, 0, 0), "size 0 0"},
    {Made(CommandKind::Size, 16384, 16384, 3), "after 3 size 16384 16384"},
    {Made(CommandKind::Move, -32768, 32767), "move -32768 32767"},
    {Made(CommandKind::Move, 400, -20, 0), "after 0 move 400 -20"},
    {Made(CommandKind::LeftDown, 160, 100, 0), "after 0 ldown 160 100"},
    {Made(CommandKind::LeftUp, 160, 100), "lup 160 100"},
    {Made(CommandKind::RightDown, 1, 2, 100000), "after 100000 rdown 1 2"},
    {Made(CommandKind::RightUp, 3, 4, 1), "after 1 rup 3 4"},
    {Made(CommandKind::MiddleDown, 5, 6), "mdown 5 6"},
    {Made(CommandKind::MiddleUp, 7, 8, 2), "after 2 mup 7 8"},
    {Made(CommandKind::Wheel, 120), "wheel 120"},
    {Made(CommandKind::Wheel, -240, 0, 0), "after 0 wheel -240"},
    {Made(CommandKind::CaptureLost), "capture-lost"},
    {Made(CommandKind::CaptureLost, 0, 0, 4), "after 4 capture-lost"},
    {Made(CommandKind::Dpi, 192, 0, 1), "after 1 dpi 192"},
    {Made(CommandKind::Frame, 1, 1), "frame 1"},  // b: the unused number takes the default
    {Made(CommandKind::Frame, 100000, 1), "frame 100000"},
    {Made(CommandKind::Pause, 20), "pause 20"},
    {Made(CommandKind::Pause, replay::kMaxPauseMs), "pause 3600000"},
};

class RecordedLineTest : public ::testing::TestWithParam<RecordedLine> {};

TEST_P(RecordedLineTest, WrittenAndReadBackIsTheSameCommand) {
    const RecordedLine& c = GetParam();
    // The result has no newline, so the test adds one before parsing.
    const std::string line = replay::FormatCommand(c.command);
    EXPECT_EQ(line, c.text);
    const replay::ParsedScript script = ParseScript("# Quorvalene session recorded\n" + line + "\n");
    ASSERT_TRUE(script.ok) << script.error.reason;
    ASSERT_EQ(script.commands.size(), 1u);
    const replay::Command& back = script.commands[0];
    EXPECT_EQ(back.kind, c.command.kind);
    // Unlike BecomesItsCommand, both numbers are compared for each kind, so a default that changes
    // in the parser shows up here.
    EXPECT_EQ(back.a, c.command.a);
    EXPECT_EQ(back.b, c.command.b);
    EXPECT_EQ(back.after, c.command.after);
    EXPECT_EQ(back.path, "");
}

INSTANTIATE_TEST_SUITE_P(Recording, RecordedLineTest, ::testing::ValuesIn(kRecordedLines));

// The limit itself is still allowed; one byte more is not. ParseScript must give the same message
// as CheckScriptSize, so that a caller checking the size beforehand gets the parser's own answer.
TEST(ScriptTest, TheSizeCheckIsTheParsersOwn) {
    EXPECT_EQ(replay::CheckScriptSize(replay::kMaxScriptBytes), "");
    const std::string tooLarge = replay::CheckScriptSize(replay::kMaxScriptBytes + 1);
    EXPECT_EQ(tooLarge, "script larger than 16 MiB");
    const replay::ParsedScript script = ParseScript(std::string(replay::kMaxScriptBytes + 1, '#'));
    EXPECT_FALSE(script.ok);
    EXPECT_EQ(script.error.line, 0);
    EXPECT_EQ(script.error.reason, tooLarge);
}

TEST(ScriptTest, ARecordingPassesTheOrdinaryChecks) {
    // Three comment lines and twenty commands. It mixes plain and `after` lines, a window shrunk
    // to 0 x 0 and restored, and a comment as its last line.
    const char* recording =
        "# Quorvalene session recorded 2026-12-24 00:00:00 UTC in a 320 x 240 window.\n"
        "# Replay it with: quorvalene-replay --shot-last last.png THIS-FILE\n"
        "move 160 120\nframe 31\nmove 100 100\nafter 0 rdown 100 100\nafter 0 move 120 110\n"
        "frame 2\nmove 400 110\nafter 1 rup 400 110\nwheel 120\nframe 6\nsize 400 300\n"
        "after 0 move 10 10\nframe 30\nsize 0 0\nframe 18\nsize 400 300\nmdown 3 3\nmup 3 3\n"
        "capture-lost\nframe 4\n# the window was closed\n";
    const replay::ParsedScript script = ParseScript(recording);
    ASSERT_TRUE(script.ok) << script.error.line << ": " << script.error.reason;
    EXPECT_EQ(script.commands.size(), 20u);
    // Plain lines wait for the program; `after` lines say when they came.
    EXPECT_EQ(script.commands[0].after, -1);
    // Index 3 is `after 0 rdown 100 100`, following move, frame and move; index 7 is `after 1 rup
    // 400 110`.
    EXPECT_EQ(script.commands[3].after, 0);
    EXPECT_EQ(script.commands[7].after, 1);
}

}  // namespace
