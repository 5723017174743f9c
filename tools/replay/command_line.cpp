/*
 * Turns the argument list into a CommandLine, or into a one-line reason why it cannot.
 * ParseCommandLine walks the arguments once from left to right and stops at the first error;
 * options with a checked value go through two tables, one for output files and one for numeric
 * caps. Both table readers share TakeValue, which accepts a value as the next argument or after
 * '=' and moves the caller's index past whatever it used. Paths are only checked as text here: no
 * file is opened, so a missing script is not noticed at this stage.
 */
#include "command_line.h"

namespace replay {
namespace {

// One option that names an output file: its spelling, the ending its value must have, and the
// CommandLine member that receives it. The member pointer lets one loop fill different fields.
struct FileOption {
    const char* name;
    const char* extension;
    std::string CommandLine::*field;
};

// A new row is enough for the parser to accept another file option; the text in HelpText is
// separate and has to be extended by hand.
constexpr FileOption kFileOptions[] = {
    {"--shot-last", ".png", &CommandLine::shotLast},
    {"--gif-all", ".gif", &CommandLine::gifAll},
};

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string end(suffix);
    // Strictly longer, so a bare ".png" with no name before it is refused. The comparison is
    // case-sensitive: "a.PNG" does not end with ".png".
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Missing is kept apart from Other so that an option standing last without its value gets its own
// message instead of being reported as unknown.
enum class Spelling { Other, Missing, Given };

// Whether args[*i] is option `name`, as `NAME VALUE` (then *i moves past
// the value) or `NAME=VALUE`, and its value.
Spelling TakeValue(const std::vector<std::string>& args, std::size_t* i, const std::string& name,
                   std::string* value) {
    const std::string& arg = args[*i];
    if (arg == name) {
        // Nothing follows the name, so the index stays put and *value is untouched.
        if (*i + 1 == args.size()) return Spelling::Missing;
        *value = args[++*i];
        return Spelling::Given;
    }
    // Searching backwards from position 0 can match only at the start. The '=' belongs to the
    // match, so "--gif-allx=a.gif" is not taken for "--gif-all". Nothing after the '=' gives an
    // empty value, left to the caller to refuse.
    if (arg.rfind(name + "=", 0) == 0) {
        *value = arg.substr(name.size() + 1);
        return Spelling::Given;
    }
    return Spelling::Other;
}

// One of kFileOptions at args[*i], as `--name FILE` or `--name=FILE`: false
// when it is none of them; otherwise *problem is empty on success or says
// what is wrong.
bool TakeFileOption(const std::vector<std::string>& args, std::size_t* i, CommandLine* out,
                    std::string* problem) {
    for (const FileOption& option : kFileOptions) {
        const std::string name = option.name;
        std::string value;
        const Spelling spelling = TakeValue(args, i, name, &value);
        if (spelling == Spelling::Other) continue;
        if (spelling == Spelling::Missing) {
            *problem = name + " needs a FILE" + option.extension;
            // True means the option was recognised, not that it was good; returning false here
            // would let the caller go on and call it unknown.
            return true;
        }
        if (!EndsWith(value, option.extension)) {
            *problem = name + " needs a FILE" + option.extension + ", not '" + value + "'";
        } else {
            // Written only after the ending has passed. A repeated option overwrites the earlier
            // value, so the last one wins.
            out->*option.field = value;
            problem->clear();
        }
        return true;
    }
    return false;
}

// The numeric counterpart of FileOption; the value is checked by ParseCount instead of by its
// ending.
struct CapOption {
    const char* name;
    std::uint64_t CommandLine::*field;
};

constexpr CapOption kCapOptions[] = {
    {"--max-frames", &CommandLine::maxFrames},
    {"--max-bytes", &CommandLine::maxBytes},
};

// A whole number from 1 to 2^63, digits only.
bool ParseCount(const std::string& text, std::uint64_t* out) {
    // At most 19 digits keep the value below 10^19, which fits in 64 unsigned bits (up to about
    // 1.8 x 10^19), so the multiplication below cannot wrap. Leading zeros count towards the 19.
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        // Also turns away signs, spaces and decimal points: "+5", " 5" and "5.0" all fail.
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Zero means "no cap" in CommandLine, so it is refused here rather than silently switching the
    // cap off.
    if (value == 0) return false;
    *out = value;
    return true;
}

// Like TakeFileOption, for the caps: `--max-frames N` or `--max-frames=N`.
bool TakeCapOption(const std::vector<std::string>& args, std::size_t* i, CommandLine* out,
                   std::string* problem) {
    for (const CapOption& option : kCapOptions) {
        const std::string name = option.name;
        std::string value;
        const Spelling spelling = TakeValue(args, i, name, &value);
        if (spelling == Spelling::Other) continue;
        if (spelling == Spelling::Missing) {
            *problem = name + " needs a number";
            return true;
        }
        // ParseCount writes through the pointer only on success, so a bad number leaves the field
        // as it was.
        if (!ParseCount(value, &(out->*option.field))) {
            *problem = name + " needs a whole number from 1 up, not '" + value + "'";
        } else {
            problem->clear();
        }
        return true;
    }
    return false;
}

}  // namespace

// Starts from defaults, so nothing from an earlier use of *out survives. After an error *out may
// be partly filled, and only the returned string tells whether it can be used.
std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine* out) {
    *out = CommandLine{};
    // A separate flag because an empty argument also counts as the script; testing script.empty()
    // would then let a second one through.
    bool haveScript = false;
    bool optionsEnded = false;
    std::string problem;
    // The branches may advance i past a value. With "--max-frames 5 a.txt", i goes from 0 to 1
    // inside TakeCapOption, and the loop then moves on to 2, the script.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is one character long, so it falls through to the script branch and can mean
        // standard input.
        const bool option = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (option && (arg == "--help" || arg == "-h")) {
            out->help = true;
        } else if (option && arg == "--version") {
            out->version = true;
        } else if (option && arg == "--log") {
            out->log = true;
        } else if (option && arg == "--out") {
            if (i + 1 == args.size()) return "--out needs a folder";
            out->outDir = args[++i];
            // An empty folder replaces the default "." with nothing, so it is refused in both
            // spellings.
            if (out->outDir.empty()) return "--out needs a folder";
        } else if (option && arg.rfind("--out=", 0) == 0) {
            // Skips the 6 characters of "--out=".
            out->outDir = arg.substr(6);
            if (out->outDir.empty()) return "--out needs a folder";
        } else if (option && arg == "--") {
            // Everything after this is taken as a script name, so "-- -a.txt" reads a script
            // called "-a.txt". A second "--" would itself be the script.
            optionsEnded = true;
        } else if (option && TakeFileOption(args, &i, out, &problem)) {
            if (!problem.empty()) return problem;
        } else if (option && TakeCapOption(args, &i, out, &problem)) {
            if (!problem.empty()) return problem;
        } else if (option) {
            // Has to come after every known option, as it catches whatever is left that starts
            // with '-'.
            return "unknown option '" + arg + "' (see --help)";
        } else if (haveScript) {
            return "one script only; '" + arg + "' is one too many (see --help)";
        } else {
            out->script = arg;
            haveScript = true;
        }
    }
    // Help and version need no script. They are looked at only after the whole line has been read,
    // so "--help --bogus" still reports the unknown option.
    if (out->help || out->version) return {};
    if (!haveScript) return "missing SCRIPT (see --help)";
    return {};
}

const char* HelpText() {
    // A raw string, printed exactly as laid out here, line breaks and indentation included. The
    // text starts right after the opening parenthesis to avoid a blank first line, and a closing
    // parenthesis directly followed by a double quote would end it early.
    return R"(usage: quorvalene-replay [--out DIR] [--log] [--shot-last FILE.png]
                         [--gif-all FILE.gif] [--max-frames N] [--max-bytes N] SCRIPT
       quorvalene-replay --version | --help

Runs Quorvalene without a display, feeding it the input SCRIPT describes, and
writes what a person would have seen. SCRIPT is a regular file (a FIFO or a
device is refused); '-' reads standard input, which may be a pipe.

  --out DIR   folder for the files the script writes (default: the current
              folder; made when missing)
  --log       print each 'state' line as one JSON object on standard output
              (without --log, 'state' prints nothing)
  --shot-last FILE.png
              once the script has run, write the last presented frame there
  --gif-all FILE.gif
              write every presented frame into an animated GIF there, 2
              hundredths of a second each, at the size of the first (FILE
              is taken as given, not relative to DIR; both files are
              written only when the run succeeds)
  --max-frames N
              refuse, before anything runs, a script whose 'frame' lines
              add up to more than N frames (exit status 3)
  --max-bytes N
              stop the run once the files it writes (--shot-last and
              --gif-all too) pass N bytes (exit status 3): files already
              complete stay, a GIF being recorded is dropped
  --version   print the version and the commit it was built from
  --help      this text

Both caps are off unless given. While it runs, and standard error is a
terminal, one line there shows the frames done of the script's total, the
time taken and the bytes written so far.

Script: one command a line; '#' starts a comment; blank lines are ignored;
words are separated by spaces or tabs. Coordinates are client pixels.

  size W H        resize the window's client area (0..32767 each, as a
                  window reports it; the device refuses a side above
                  16384); 'size 0 0' minimises it
  move X Y        move the mouse
  ldown X Y       press the left button there (a press picks)
  lup X Y         release it
  rdown X Y       press the right button (moves while it is held orbit)
  rup X Y         release it
  mdown X Y       press the middle button (the program ignores it)
  mup X Y         release it
  wheel DELTA     turn the wheel; 120 is one notch away from the user
  capture-lost    the system takes the mouse capture away
  dpi N           the window is now on a screen of N dpi (96 per unit of
                  scale; 192 is scale 2): drags turn the camera per 96-dpi
                  pixel, so 'dpi 192' halves the turn of a move of one pixel
  frame [N]       let the program draw and present N frames (default 1,
                  at most 100000) before the next command
  shot FILE.png   write the last presented frame as an RGB PNG
  state           report the program's state (with --log)
  gif-start FILE.gif [CS]
                  record every frame presented from now on into an animated
                  GIF, CS hundredths of a second each (default 4)
  gif-end         finish that GIF (one still open at the end is finished)
  pause MS        the session rested MS milliseconds here (1..3600000); a
                  recording writes it, a player in real time waits for it,
                  this tool runs on at once

  after N COMMAND an input command (size to dpi above) that arrives
                  N looks at the queue after the command before it (0: in
                  the same look), handled or not; a recording made with
                  'quorvalene --record' uses it where events came together

X, Y and DELTA are signed 16-bit values (-32768..32767). Each command runs
once the program has handled everything before it (but see 'after'); input
shows on screen only after a 'frame'. File names are relative to DIR: no absolute names, no
'..', no symbolic link on the way (DIR itself may be one); each file is
written under a temporary name (.NAME.XXXXXX, removed on SIGINT, SIGTERM and
SIGHUP, and one left by a killed run the next time NAME is written) and
renamed when complete.

State JSON, one line per 'state':
  {"line":L,"frames":F,"client":{"width":W,"height":H},
   "eye":{"x":X,"y":Y,"z":Z},"distance":D,"angle":A,"dragging":BOOL,
   "colors":["#AARRGGBB",...4 vertices] or null,
   "click":{"clicks":N,"hit":BOOL,"triangle":T,"point":{"x":X,"y":Y,"z":Z},
            "distance":D}}
  frames: frames presented so far; angle in radians; colours are the square's
  vertex colours as hexadecimal strings; click is the last left click (hit
  triangle 0 or 1, -1 on a miss; distance along the ray from the eye).

Exit status: 0 when every line ran (and --shot-last and --gif-all were
written); 1 for a bad line (nothing runs then) or a failure while running,
reported as FILE:LINE: reason (FILE: reason for --shot-last and --gif-all);
2 for a bad command line, a script that cannot be read, or a --help or
--version that cannot be written; 3 when a cap (--max-frames, --max-bytes)
stopped it.
)";
}

}  // namespace replay
