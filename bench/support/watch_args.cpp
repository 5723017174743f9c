/*
 * Fills a WatchArgs from the command line and checks the X display before a watcher starts its
 * programs. Options overwrite the caller's defaults in place, so a field whose option is absent
 * keeps its default.
 */
#include "watch_args.h"

#include <x11_client.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace benchsupport {

int ParseWatchArgs(int argc, char** argv, const char* name, const char* otherName, WatchArgs* args) {
    // Taken before the loop, because --rounds overwrites the very field that says whether the
    // option is accepted.
    const bool takesRounds = args->rounds > 0;
    const std::string usage = std::string("usage: ") + name + " [--seconds S] [--clicks N] [--sizes WxH,...]" +
                              (takesRounds ? " [--rounds N]" : "") + " PROGRAM " + otherName + "\n";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last, without its value, fails the i + 1 test and ends in the unknown
        // argument branch.
        if (a == "--seconds" && i + 1 < argc) {
            args->seconds = std::atof(argv[++i]);
        } else if (a == "--clicks" && i + 1 < argc) {
            args->clicks = std::atoi(argv[++i]);
        } else if (a == "--sizes" && i + 1 < argc) {
            // The first --sizes value replaces the defaults instead of adding to them. Items that
            // don't parse are skipped: 320x240,foo leaves one size, and a list with none is
            // rejected after the loop.
            args->sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) {
                WindowSize s{};
                if (std::sscanf(item.c_str(), "%dx%d", &s.width, &s.height) == 2) args->sizes.push_back(s);
            }
        } else if (a == "--rounds" && takesRounds && i + 1 < argc) {
            args->rounds = std::atoi(argv[++i]);
            if (args->rounds < 1) {
                std::fprintf(stderr, "%s: --rounds needs a whole number of at least 1\n", name);
                return 2;
            }
        } else if (a == "--help") {
            // Help that could not be written or flushed counts as a failure, so the status is 2
            // instead of 0.
            return std::fputs(usage.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 2 : 0;
        } else if (!a.empty() && a[0] != '-' && args->program.empty()) {
            args->program = a;
        } else if (!a.empty() && a[0] != '-' && args->other.empty()) {
            args->other = a;
        } else {
            std::fprintf(stderr, "%s: unknown argument %s (try --help)\n", name, a.c_str());
            return 2;
        }
    }
    if (args->program.empty() || args->other.empty() || args->seconds <= 0 || args->sizes.empty()) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    return -1;
}

bool DisplayReadyToWatch(const char* name, const char* title) {
    x11test::X11Client x(/*ignoreErrors=*/true);
    if (!x.Connected() || !x.FakeInputAvailable()) {
        std::fprintf(stderr, "%s: needs a display with the XTest extension (is DISPLAY set?)\n", name);
        return false;
    }
    // Windows are found by title alone, so one already present could be mistaken for the program
    // under watch.
    if (x.Find(title) != 0) {
        std::fprintf(stderr, "%s: a window titled %s is already on this display\n", name, title);
        return false;
    }
    return true;
}

}  // namespace benchsupport
