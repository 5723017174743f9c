// The built quorvalene-replay binary under hostile use: names that lead out
// of --out through a link, signals while a file is being written, stale
// temporary files, caps on long runs, progress on a terminal, scripts that
// would block, help that cannot be written.
#include "tool_runner.h"
#include <case_names.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::PrintTo;  // cases print as their names
using replay_test::FinishTool;
using replay_test::RunTool;
using replay_test::Slurp;
using replay_test::StartTool;
using replay_test::TempDir;
using replay_test::ToolRun;
using replay_test::ToolStreams;

// Counts newline characters, not pieces of text: a message without its closing newline gives 0, so
// a check for 1 asks for exactly one finished line.
std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Paths of everything below the folder, folders included, in sorted order because directory
// iteration promises none. Errors go into ec instead of being thrown, so a folder that was never
// created gives an empty list, just as an empty one does.
std::vector<std::string> EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // relative() resolves symbolic links, so a link would be listed under its target's path.
        // LinkTest therefore lists outside and out/real, not out with the links in it.
        names.push_back(std::filesystem::relative(it->path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A run long enough to be caught while writing: each frame of a 1920 x 1080
// GIF changes (the camera turns), about 4 ms each.
std::string LongGifScript(int frames) {
    // The GIF starts after a first frame, so the script asks for frames + 1 in all: 300 gives 301,
    // which ProgressTest expects. There is no gif-end, so the GIF stays open for as long as the
    // script runs.
    std::string script = "size 1920 1080\nframe\ngif-start a.gif\nrdown 100 100\n";
    for (int i = 0; i < frames; ++i) {
        // The right button is still held, so each move is a drag. x climbs in steps of 3 from 100
        // (i = 0) to 247 (i = 49) and jumps back to 100 at i = 50, which keeps it in the window
        // however long the script is.
        script += "move " + std::to_string(100 + (i % 50) * 3) + " 100\nframe\n";
    }
    return script;
}

bool HasTemporary(const std::string& folder, const std::string& name) {
    for (const std::string& entry : EntriesOf(folder)) {
        // rfind with position 0 tests for a prefix: for a.gif, an entry such as .a.gif.Ab12Cd
        // matches. Entries are relative to the folder, so a temporary file in a subfolder does
        // not.
        if (entry.rfind("." + name + ".", 0) == 0) return true;
    }
    return false;
}

// --- Links out of the output folder --------------------------------------

struct LinkCase {
    const char* description;
    const char* script;
    // Links made inside out/ before the run: {name, target} (target relative to the test folder).
    std::vector<std::pair<std::string, std::string>> links;
};

std::ostream& operator<<(std::ostream& out, const LinkCase& c) { return out << c.description; }

// One refusal is expected of every case, so the last one matters too: a link is refused even when
// its target lies inside out. The others put the link first, in the middle or last in the name,
// and try a GIF as well as shots.
const LinkCase kLinkCases[] = {
    {"FolderLinkOut", "frame\nshot link/x.png\n", {{"link", "outside"}}},
    {"FolderLinkOutDeeper", "frame\nshot link/new/x.png\n", {{"link", "outside"}}},
    {"LinkBelowARealFolder", "frame\nshot a/link/x.png\n", {{"a/link", "outside"}}},
    {"FileLinkOut", "frame\nshot victim.png\n", {{"victim.png", "outside/victim.png"}}},
    {"GifThroughLink", "frame\ngif-start link/a.gif\nframe\ngif-end\n", {{"link", "outside"}}},
    {"LinkThatStaysInside", "frame\nshot inner/x.png\n", {{"inner", "out/real"}}},
};

class LinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, ANameThroughASymbolicLinkIsRefusedAndNothingLeavesTheFolder) {
    const LinkCase& c = GetParam();
    TempDir dir;
    std::filesystem::create_directories(dir / "outside");
    // The a/link case needs this folder, since a link cannot be made in a folder that does not
    // exist.
    std::filesystem::create_directories(dir / "out/a");
    std::filesystem::create_directories(dir / "out/real");
    std::ofstream(dir / "outside/victim.png") << "keep me";
    for (const auto& [name, target] : c.links) {
        std::filesystem::create_symlink(dir / target, dir / ("out/" + name));
    }
    // Taken after the links are made and before the tool runs, so a difference later can only come
    // from the run.
    const std::vector<std::string> outsideBefore = EntriesOf(dir / "outside");
    const ToolRun run = RunTool(dir, {"--out", "out", "-"}, c.script);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("is a symbolic link; names must stay inside out"), std::string::npos) << run.err;
    EXPECT_EQ(EntriesOf(dir / "outside"), outsideBefore);
    // The list of names would look the same if the file had been overwritten through the link, so
    // its content is compared as well.
    EXPECT_EQ(Slurp(dir / "outside/victim.png"), "keep me");
    EXPECT_EQ(EntriesOf(dir / "out/real"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Names, LinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& p) { return std::string(p.param.description); });

// The folder the user names may itself be a link: it is the boundary.
TEST(LinkTest, TheOutputFolderItselfMayBeALink) {
    TempDir dir;
    std::filesystem::create_directories(dir / "real");
    std::filesystem::create_symlink(dir / "real", dir / "out");
    // sub does not exist yet, so the run also has to create a folder beneath the linked one.
    const ToolRun run = RunTool(dir, {"--out", "out", "-"}, "frame\nshot sub/x.png\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "real/sub/x.png"));
}

// --- Temporary files -----------------------------------------------------

class SignalTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalTest, ASignalWhileWritingRemovesTheTemporaryFile) {
    const int sig = GetParam();
    TempDir dir;
    // At about 4 ms a frame, 3000 frames take some 12 seconds, longer than the 10 seconds (400
    // polls of 25 ms) the loop below waits at most. Shortening the script risks a run that ends
    // before the signal is sent.
    const pid_t pid = StartTool(dir, {"--out", "out", "-"}, LongGifScript(3000));
    ASSERT_GT(pid, 0);
    bool seen = false;
    for (int i = 0; i < 400 && !seen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        seen = HasTemporary(dir / "out", "a.gif");
    }
    // Not an ASSERT: returning here would leave the tool running, with nobody to signal it or
    // collect its status.
    EXPECT_TRUE(seen) << "the GIF's temporary file never appeared";
    kill(pid, sig);
    const ToolRun run = FinishTool(dir, pid);
    // The shell's convention for death by signal: 130 for SIGINT (2), 143 for SIGTERM (15), 129
    // for SIGHUP (1).
    EXPECT_EQ(run.status, 128 + sig) << run.err;  // ends as the signal would
    EXPECT_EQ(EntriesOf(dir / "out"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) {
                             // A signal added to Values needs its own branch: whatever is not
                             // SIGINT or SIGTERM is named SIGHUP here, and gtest does not accept
                             // two tests of one name.
                             return std::string(p.param == SIGINT ? "SIGINT" : p.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

// One left by a SIGKILL is nobody's: writing the same name removes it. One a
// live writer holds locked, other names and other patterns stay.
TEST(StaleTemporaryTest, WritingANameAgainRemovesItsAbandonedTemporaryFile) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    // In order: an abandoned file of s.png, one that gets locked below, one whose ending does not
    // have the six characters of the others, and one that belongs to t.png. Only the first may go.
    for (const char* name : {".s.png.Ab12Cd", ".s.png.Zz99Yy", ".s.png.keep", ".t.png.Ab12Cd"}) {
        std::ofstream(dir / (std::string("out/") + name)) << "half a picture";
    }
    const int held = open((dir / "out/.s.png.Zz99Yy").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // flock works on a descriptor opened just for reading, even for an exclusive lock. This
    // process plays the live writer, so the descriptor has to stay open until the tool has ended;
    // closing it sooner would release the lock.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const ToolRun run = RunTool(dir, {"--out", "out", "-"}, "frame\nshot s.png\n");
    close(held);
    EXPECT_EQ(run.status, 0) << run.err;
    // EntriesOf sorts by byte value, so the expected names must be in that order too: capital Z
    // comes before small k.
    EXPECT_EQ(EntriesOf(dir / "out"),
              (std::vector<std::string>{".s.png.Zz99Yy", ".s.png.keep", ".t.png.Ab12Cd", "s.png"}));
}

// --- Caps ----------------------------------------------------------------

TEST(CapTest, MaxFramesRefusesALongerScriptBeforeAnythingRuns) {
    TempDir dir;
    // 4 + 7 = 11 frames, one over the cap. The shot comes after only 4 frames, so a tool that
    // counted while running would already have written a.png; the missing folder o shows that the
    // sum is taken first.
    const ToolRun over = RunTool(dir, {"--max-frames", "10", "--out", "o", "-"}, "frame 4\nshot a.png\nframe 7\n");
    EXPECT_EQ(over.status, 3);
    EXPECT_EQ(over.err, "<stdin>: the script asks for 11 frames, more than --max-frames 10; nothing was run\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "o"));
    // Exactly at the cap is allowed. This run also covers the --option=value spelling.
    const ToolRun within = RunTool(dir, {"--max-frames=11", "--out", "o", "-"}, "frame 4\nshot a.png\nframe 7\n");
    EXPECT_EQ(within.status, 0) << within.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "o/a.png"));
}

TEST(CapTest, MaxBytesStopsAGrowingGifAndLeavesNothingOfIt) {
    TempDir dir;
    const ToolRun run = RunTool(dir, {"--max-bytes", "20000", "--out", "o", "-"}, LongGifScript(200));
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("stopped: the files written passed --max-bytes 20000"), std::string::npos) << run.err;
    // Holds whether o was never made or is empty: neither the GIF nor its temporary file may
    // remain.
    EXPECT_EQ(EntriesOf(dir / "o"), std::vector<std::string>{});
}

TEST(CapTest, MaxBytesKeepsTheFilesCompleteBeforeTheOneThatPassedIt) {
    TempDir dir;
    const ToolRun one = RunTool(dir, {"--out", "one", "-"}, "frame\nshot a.png\n");
    ASSERT_EQ(one.status, 0) << one.err;
    const auto size = std::filesystem::file_size(dir / "one/a.png");
    // Both shots show the same frame and so have the same size. If that is 1000 bytes, the cap is
    // 1999: a.png fits, and b.png brings the total to 2000, one byte too many.
    const std::string cap = std::to_string(2 * size - 1);
    const ToolRun run = RunTool(dir, {"--max-bytes", cap, "--out", "o", "-"},
                                "frame\nshot a.png\nshot b.png\nshot c.png\n");
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err.rfind("<stdin>:3: stopped: the files written passed --max-bytes " + cap, 0), 0u) << run.err;
    EXPECT_EQ(EntriesOf(dir / "o"), (std::vector<std::string>{"a.png", "b.png"}));
}

// What a run left, below the folder it ran in: each file's path and size.
std::map<std::string, std::uintmax_t> FilesIn(const std::string& folder) {
    std::map<std::string, std::uintmax_t> files;
    for (const std::string& name : EntriesOf(folder)) {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        // Folders are left out: they have no file size to add up.
        if (std::filesystem::is_regular_file(path)) files[name] = std::filesystem::file_size(path);
    }
    return files;
}

std::uintmax_t TotalOf(const std::map<std::string, std::uintmax_t>& files) {
    std::uintmax_t total = 0;
    for (const auto& [name, size] : files) total += size;
    return total;
}

// The tool's own files, written with the script (every output a run makes).
struct CapRun {
    const char* name;
    std::vector<std::string> options;  // before --out o -
    const char* script;
};

// The cases differ in when their output is completed. In the first two each file is ended by a
// line of the script; a GIF without gif-end can only be finished once the script is over, so the
// cap must hold there as well.
const CapRun kCapRuns[] = {
    {"Shots", {}, "frame\nshot a.png\nldown 160 100\nframe\nshot b.png\n"},
    {"AGifEnded", {}, "frame\ngif-start g.gif 2\nframe 2\nldown 160 100\nframe 3\ngif-end\nshot s.png\n"},
    {"AGifStillOpenAtTheEnd", {}, "frame\nshot s.png\ngif-start g.gif\nframe\nldown 160 100\nframe 2\n"},
    {"ShotLastAndGifAll", {"--shot-last", "last.png", "--gif-all", "all.gif"},
     "frame\nshot a.png\nldown 160 100\nframe 2\n"},
};

class MaxBytesEdge : public ::testing::TestWithParam<CapRun> {
protected:
    // An empty cap leaves the option out. Everything else stays the same between runs, so their
    // files can be compared.
    ToolRun Run(const TempDir& dir, const std::string& cap) const {
        std::vector<std::string> args = GetParam().options;
        if (!cap.empty()) args.insert(args.end(), {"--max-bytes", cap});
        args.insert(args.end(), {"--out", "o", "-"});
        return RunTool(dir, args, GetParam().script);
    }
};

// The help: the run stops once the files it writes pass N bytes. Against an
// uncapped run's T bytes: N = T - 1 stops it; N = T and T + 1 do not, and
// leave the same files.
TEST_P(MaxBytesEdge, StopsOnlyOnceTheFilesPassTheCap) {
    TempDir free;
    const ToolRun uncapped = Run(free, "");
    ASSERT_EQ(uncapped.status, 0) << uncapped.err;
    const auto files = FilesIn(free.path());
    const std::uintmax_t total = TotalOf(files);
    // The total is unsigned, so at 0 the total - 1 below would wrap round to a huge cap.
    ASSERT_GT(total, 0u);

    {
        TempDir dir;
        const std::string cap = std::to_string(total - 1);
        const ToolRun run = Run(dir, cap);
        EXPECT_EQ(run.status, 3) << "--max-bytes " << cap << " of " << total << ": " << run.err;
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find("stopped: the files written passed --max-bytes " + cap), std::string::npos)
            << run.err;
        // Not less than: the file that passes the cap may be the last one and be kept complete,
        // which leaves exactly the uncapped total.
        EXPECT_LE(TotalOf(FilesIn(dir.path())), total);
    }
    for (const std::uintmax_t cap : {total, total + 1}) {
        TempDir dir;
        const ToolRun run = Run(dir, std::to_string(cap));
        EXPECT_EQ(run.status, 0) << "--max-bytes " << cap << " of " << total << ": " << run.err;
        // Compares names and sizes, not contents.
        EXPECT_EQ(FilesIn(dir.path()), files) << "--max-bytes " << cap;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, MaxBytesEdge, ::testing::ValuesIn(kCapRuns),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// --- Files named from the root -------------------------------------------

// --shot-last and --gif-all take FILE as given: /NAME is NAME in the root
// folder, never NAME in the folder the tool runs in. (As root the file does
// land in /; it is removed again.)
TEST(RootNameTest, AFileAtTheRootIsNeverWrittenInTheCurrentFolder) {
    for (const std::string option : {"--shot-last", "--gif-all"}) {
        TempDir dir;
        // The process id keeps test processes running side by side from meeting at the same name
        // in the shared root folder.
        const std::string name =
            "qv-root-name-" + std::to_string(getpid()) + (option == "--shot-last" ? ".png" : ".gif");
        const std::string atRoot = "/" + name;
        // The file is deleted further down, so the test must not go on if somebody else's is
        // there.
        ASSERT_FALSE(std::filesystem::exists(atRoot)) << atRoot << " is already there";
        const ToolRun run = RunTool(dir, {option, atRoot, "--out", "o", "-"}, "frame\nldown 160 100\nframe\n");
        // Noted before the removal, which comes ahead of the checks so that a failing one leaves
        // nothing in the root folder. Removing a file that does not exist is no error.
        const bool written = std::filesystem::exists(atRoot);
        std::filesystem::remove(atRoot);
        const std::vector<std::string> entries = EntriesOf(dir.path());
        EXPECT_EQ(std::count(entries.begin(), entries.end(), name), 0) << option << " " << atRoot << " wrote ./" << name;
        EXPECT_FALSE(std::filesystem::exists(dir / ("o/" + name))) << option;
        // Which branch runs depends on whether the user may write to the root folder. Both are
        // valid results; claiming success without a file is not.
        if (run.status == 0) {
            EXPECT_TRUE(written) << option << " said it wrote " << atRoot;
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(run.err.rfind("<stdin>: " + option + ": ", 0), 0u) << run.err;
        }
    }
}

// --- Progress on a terminal ----------------------------------------------

TEST(ProgressTest, ATerminalSeesFramesDoneOfTheTotalTimeAndBytes) {
    TempDir dir;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t pid = StartTool(dir, {"--out", "o", "-"}, LongGifScript(300), {"", slave});
    std::string shown;
    char buffer[4096];
    for (;;) {
        int status = 0;
        // Asked before reading, so that once the tool has ended there is still one more read for
        // its last output. With the order reversed, the final clearing of the line could be lost.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // select overwrites the set with its result, so it is built anew each time round. The wait
        // of 20 ms keeps the loop from spinning while the tool is silent.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(master, &set);
        timeval wait{0, 20000};
        if (select(master + 1, &set, nullptr, nullptr, &wait) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
        }
        if (done == pid) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
            break;
        }
    }
    // Kept open until here: on Linux, reading the master fails once no slave descriptor is left
    // open, which could cut off the end of the output.
    close(slave);
    close(master);
    EXPECT_NE(shown.find("quorvalene-replay: frame "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" of 301, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" written"), std::string::npos) << shown;
    // Four bytes: a carriage return, then the escape sequence that erases to the end of the line.
    // The size test keeps substr from throwing when less than that was shown.
    EXPECT_EQ(shown.substr(shown.size() >= 4 ? shown.size() - 4 : 0), "\r\033[K") << "the line is not cleared at the end";
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "o/a.gif"));
}

// --- Messages --------------------------------------------------------------

TEST(MessageTest, AShotAfterARefusedSizeSaysTheDeviceRefusedIt) {
    TempDir dir;
    const ToolRun run = RunTool(dir, {"--out", "o", "-"}, "size 16384 16384\nframe\nshot a.png\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "<stdin>:3: shot: no frame has been presented: the device refused the window size 16384 x 16384\n");
}

TEST(MessageTest, AFifoScriptIsRefusedAtOnceInsteadOfWaitingForAWriter) {
    TempDir dir;
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ(mkfifo((dir / "s.replay").c_str(), 0600), 0);
    const pid_t pid = StartTool(dir, {"s.replay"});
    int status = 0;
    pid_t done = 0;
    // Up to 5 seconds (250 polls of 20 ms), so a tool that blocks fails the test instead of
    // hanging it.
    for (int i = 0; i < 250 && done == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = waitpid(pid, &status, WNOHANG);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "the tool waits for a writer";
    }
    // When the loop has already collected the process, its id must not be waited for again, so -1
    // is passed. Otherwise it was just killed and is still to be collected.
    const ToolRun run = FinishTool(dir, done == 0 ? pid : -1);
    if (done != 0) {
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(Slurp(dir / ".stderr"), "quorvalene-replay: cannot read s.replay: a FIFO, not a regular file\n");
    }
}

TEST(MessageTest, HelpThatCannotBeWrittenIsAFailure) {
    TempDir dir;
    // Every write to /dev/full fails with "no space left", which stands in for a full disk.
    const ToolRun run = RunTool(dir, {"--help"}, "", {"/dev/full", -1});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorvalene-replay: cannot write the help: No space left on device\n");
}

// `quorvalene-replay --help | true`, once true has ended: a failure to
// write, status 2, not death by SIGPIPE (141).
TEST(MessageTest, HelpIntoAPipeNobodyReadsIsAFailureNotSigpipe) {
    TempDir dir;
    int ends[2];
    // Close-on-exec keeps these two descriptors from staying open in the tool as stray copies; a
    // stray read end would count as a reader.
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Closed before the tool starts, so its first write is certain to find no reader, with no race
    // against another process ending.
    close(ends[0]);
    ToolStreams streams;
    streams.stdoutFd = ends[1];
    const ToolRun run = RunTool(dir, {"--help"}, "", streams);
    close(ends[1]);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorvalene-replay: cannot write the help: Broken pipe\n");
}

}  // namespace
