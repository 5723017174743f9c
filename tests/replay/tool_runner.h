// Runs the built quorvalene-replay binary in a folder: its standard streams
// in files there (or given), its exit status as a shell shows it.
#pragma once

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace replay_test {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the tool's streams go: files in the folder unless told otherwise
// (stdoutPath: a file to open; stdoutFd, stderrFd: descriptors to hand over).
struct ToolStreams {
    std::string stdoutPath;
    int stderrFd = -1;
    int stdoutFd = -1;
};

// Starts the tool with `args` in `dir`, `input` on its standard input.
inline pid_t StartTool(const TempDir& dir, std::vector<std::string> args, const std::string& input = "",
                       const ToolStreams& streams = {}) {
    std::ofstream(dir / ".stdin") << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir / ".stdin").c_str(), O_RDONLY, 0);
    const std::string out = streams.stdoutPath.empty() ? dir / ".stdout" : streams.stdoutPath;
    if (streams.stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.stdoutFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (streams.stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.stderrFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, (dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    args.insert(args.begin(), QUORVALENE_REPLAY_EXE);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, QUORVALENE_REPLAY_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << QUORVALENE_REPLAY_EXE;
    return spawned == 0 ? pid : -1;
}

// Waits for the tool StartTool started and collects what it wrote.
inline ToolRun FinishTool(const TempDir& dir, pid_t pid) {
    ToolRun run;
    if (pid < 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = Slurp(dir / ".stdout");
    run.err = Slurp(dir / ".stderr");
    for (const char* name : {".stdin", ".stdout", ".stderr"}) std::filesystem::remove(dir / name);
    return run;
}

inline ToolRun RunTool(const TempDir& dir, std::vector<std::string> args, const std::string& input = "",
                       const ToolStreams& streams = {}) {
    return FinishTool(dir, StartTool(dir, std::move(args), input, streams));
}

}  // namespace replay_test
