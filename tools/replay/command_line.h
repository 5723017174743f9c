// The tool's own command line:
// quorvalene-replay [--out DIR] [--log] [--shot-last FILE.png] [--gif-all FILE.gif] SCRIPT.
#pragma once

#include <string>
#include <vector>

namespace replay {

struct CommandLine {
    std::string outDir = ".";
    bool log = false;
    std::string shotLast;  // as given: relative to the current folder
    std::string gifAll;
    bool help = false;
    std::string script;  // "-" reads standard input
};

// Empty on success, otherwise a one-line reason.
std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine* out);

// What --help prints: usage and the script format.
const char* HelpText();

}  // namespace replay
