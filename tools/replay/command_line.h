// The tool's own command line:
// quorvalene-replay [--out DIR] [--log] [--shot-last FILE.png] [--gif-all FILE.gif]
// [--max-frames N] [--max-bytes N] SCRIPT, or --help, or --version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace replay {

struct CommandLine {
    std::string outDir = ".";
    bool log = false;
    std::string shotLast;  // as given: relative to the current folder
    std::string gifAll;
    std::uint64_t maxFrames = 0;  // 0: no cap
    std::uint64_t maxBytes = 0;   // 0: no cap
    bool help = false;
    bool version = false;
    std::string script;  // "-" reads standard input
};

// Empty on success, otherwise a one-line reason.
std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine* out);

// What --help prints: usage and the script format.
const char* HelpText();

}  // namespace replay
