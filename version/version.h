// The line `--version` prints, the same in both programs:
//   quorvalene 1.0.0 (commit 0123456789ab)
//   quorvalene 1.0.0 (not built from a git checkout)
#pragma once

#include <build_version.h>

#include <string>

namespace qv {

inline std::string VersionLine(const char* program) {
    std::string line = std::string(program) + " " + kVersion;
    line += kCommit[0] != '\0' ? std::string(" (commit ") + kCommit + ")" : " (not built from a git checkout)";
    return line + "\n";
}

}  // namespace qv
