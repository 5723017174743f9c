/*
 * Turns the words of the command line into an Options and holds the text for --help. ParseOptions
 * reads from left to right and gives up at the first argument it cannot take; its result is the
 * reason, which main prints before exiting with status 2. Nothing is opened here: whether the
 * named file can be written is found out afterwards, by OpenRecording.
 */
#include "options.h"

namespace app {

// After a failure *out still holds what the arguments before the bad one set, so it counts only
// when the result is empty.
std::string ParseOptions(const std::vector<std::string>& args, Options* out) {
    *out = Options{};
    bool recording = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string path;
        // Parsing goes on after this, so `--help --bogus` is still refused.
        if (arg == "--help" || arg == "-h") {
            out->help = true;
            continue;
        }
        if (arg == "--version") {
            out->version = true;
            continue;
        }
        if (arg == "--record") {
            // This check keeps ++i below inside args. The next argument is taken whatever it looks
            // like: `--record --help` records to a file named --help.
            if (i + 1 == args.size()) return "--record needs a FILE";
            path = args[++i];
        } else if (arg.rfind("--record=", 0) == 0) {
            // 9 is the length of "--record=", so `--record=a=b` gives a=b.
            path = arg.substr(9);
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option '" + arg + "' (see --help)";
        } else {
            // An empty argument ends up here too, as arg[0] is looked at only when there is one.
            return "unexpected argument '" + arg + "' (see --help)";
        }
        // Catches `--record=` and `--record ""`: an empty recordPath means no recording, so the
        // session would run unrecorded without a word.
        if (path.empty()) return "--record needs a FILE";
        // The replay tool reads '-' as standard input; a recording is a
        // file it can be given again, so '-' is not taken for a name.
        if (path == "-") return "--record needs a FILE, not '-' (standard output is not recorded to; name a file, e.g. ./-)";
        if (recording) return "--record given twice";
        recording = true;
        out->recordPath = path;
    }
    return {};
}

const char* HelpText() {
    // The exit statuses told here are set in main_linux.cpp; change both together.
    return R"(usage: quorvalene [--record FILE] [--version] [--help]

Opens the Quorvalene window: a white square on blue. Drag with the right
button held to orbit the camera, turn the wheel to step its distance, click
the square with the left button to give it a new colour. Close the window to
quit.

  --record FILE  write the session to FILE while it runs: a script for
                 quorvalene-replay that shows the same frames again without
                 a display, for example
                   quorvalene-replay --shot-last last.png FILE
                 writes the session's last frame. FILE must be a regular
                 file; it is made if missing, and emptied only once the
                 display has opened. It is complete up to the last half
                 second even when the program is killed, and stops before it
                 would pass 16 MiB, the most the replay tool reads. It is
                 locked while recorded: a second program recording to it
                 is refused. '-' is refused (it is not standard output);
                 name ./- for a file called that.
  --version      print the version and the commit it was built from
  --help         this text

SIGINT, SIGTERM and SIGHUP close the window as a user would (status 0).

Exit status: 0 once the window is closed; 1 when no window can be shown
(no display, one that cannot show the window, too few file descriptors
left) or the display went away while it ran, or another X client destroyed
the window (the recording then ends with a line saying so); 2 for a bad
command line, a FILE that cannot be written (missing folder, no permission,
not a regular file, another program recording to it) or a --help or
--version that cannot be written; 3 when the window was closed but the
recording stopped early (a write failed, or it reached 16 MiB: FILE holds
the session up to there) or FILE was deleted, moved or replaced while the
program ran.
)";
}

}  // namespace app
