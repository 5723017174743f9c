// The Linux program's command line: `quorvalene [--record FILE] [--version] [--help]`.
#pragma once

#include <string>
#include <vector>

namespace app {

struct Options {
    bool help = false;
    bool version = false;
    std::string recordPath;  // empty: no recording
};

// The arguments after the program's name. Empty on success, otherwise a
// one-line reason.
std::string ParseOptions(const std::vector<std::string>& args, Options* out);

// What --help prints; --version prints qv::VersionLine (version/version.h).
const char* HelpText();

}  // namespace app
