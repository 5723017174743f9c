// One replay: the real CMainFrame, started through its own Create on the
// replay backend, run until the script is done.
#pragma once

#include "replay_backend.h"

#include <script.h>

#include <cstdint>
#include <string>
#include <vector>

namespace replay {

struct RunResult {
    bool ok = false;
    int line = 0;         // the script line of a failure (0: none applies)
    std::string reason;   // why it failed
    std::uint64_t presents = 0;
    bool capped = false;  // stopped at RunOptions::maxBytes
};

// Installs the replay backend for the run and puts the previous one back
// after. No window may exist when it is called.
RunResult RunReplay(std::vector<Command> commands, const RunOptions& options);

}  // namespace replay
