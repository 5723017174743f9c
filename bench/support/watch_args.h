// The command line of the watchers that run the program against a second
// build of it from outside (frame_work_watch, pacing_watch):
//   NAME [--seconds S] [--clicks N] [--sizes WxH,...] [--rounds N] PROGRAM OTHER_PROGRAM
#pragma once

#include <string>
#include <vector>

namespace benchsupport {

struct WindowSize {
    int width, height;
};

struct WatchArgs {
    double seconds = 6;  // per measurement
    int clicks = 40;
    // Alternating rounds of the programs, for the watchers that take
    // --rounds: they set a default above 0 before parsing.
    int rounds = 0;
    std::vector<WindowSize> sizes = {{320, 240}, {1920, 1080}, {3840, 2160}};
    std::string program, other;
};

// Reads argv into *args, which holds the defaults. -1: go on; otherwise the
// exit status, after the usage on standard output (--help, 0) or a one-line
// reason on standard error (2).
int ParseWatchArgs(int argc, char** argv, const char* name, const char* otherName, WatchArgs* args);

// True when $DISPLAY has XTest and no window titled `title` yet, so what
// the watcher finds is the program it starts; else one line on stderr.
bool DisplayReadyToWatch(const char* name, const char* title);

}  // namespace benchsupport
