// Replay scripts: plain text, one command a line, parsed and checked whole
// before anything runs. Pure: no I/O, no window, safe on arbitrary bytes.
#pragma once

#include <d3d9_limits.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

enum class CommandKind {
    Size,         // size W H       (0 0 minimises)
    Move,         // move X Y
    LeftDown,     // ldown X Y
    LeftUp,       // lup X Y
    RightDown,    // rdown X Y
    RightUp,      // rup X Y
    MiddleDown,   // mdown X Y
    MiddleUp,     // mup X Y
    Wheel,        // wheel DELTA
    CaptureLost,  // capture-lost
    Dpi,          // dpi N          (the screen's scale: 96 per unit)
    Frame,        // frame [N]
    Shot,         // shot FILE.png
    State,        // state
    GifStart,     // gif-start FILE.gif [CENTISECONDS]
    GifEnd,       // gif-end
    Pause,        // pause MS       (the session rested MS milliseconds here)
};

struct Command {
    CommandKind kind = CommandKind::State;
    int line = 0;      // 1-based line in the script
    int a = 0;         // x, width, delta, frame count or GIF delay
    int b = 0;         // y or height
    std::string path;  // shot and gif-start: relative to the output folder
    // An input command written `after N COMMAND` arrives N looks at the queue
    // after the command before it ran (0: in the same look), whether or not
    // the program has handled what came before; -1 (no prefix): once the
    // program has handled everything before it.
    int after = -1;
};

struct ScriptError {
    int line = 0;  // 0 when the error concerns the script as a whole
    std::string reason;
};

struct ParsedScript {
    std::vector<Command> commands;
    bool ok = true;
    ScriptError error;  // the first bad line, when !ok
};

// Limits a script is checked against.
inline constexpr int kMaxCoordinate = 32767;  // mouse coordinates and wheel
inline constexpr int kMinCoordinate = -32768; // deltas are signed 16-bit words
inline constexpr int kMaxWindowSide = 32767;      // a window side as WM_SIZE carries it (the
                                              // device refuses sides above d3d9sw::kMaxSurfaceSide)
inline constexpr int kMaxFrames = 100000;     // one frame command
inline constexpr int kMaxDpi = 1536;          // scale 16, as the window layer keeps it
inline constexpr int kMaxLooks = 100000;      // one after prefix
inline constexpr int kDefaultGifDelay = 4;    // centiseconds per frame
inline constexpr int kMaxGifDelay = 6000;
inline constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;
inline constexpr int kMaxPauseMs = 3600000;   // one pause line (a longer rest takes several)

ParsedScript ParseScript(std::string_view text);

// Empty when a script of `bytes` bytes may be parsed, else why not (the
// reason ParseScript gives for a larger one), so a reader can refuse a file
// before reading it.
std::string CheckScriptSize(std::uint64_t bytes);

// The script word of a command ("size", "capture-lost", ...).
const char* CommandName(CommandKind kind);

// The command as one script line (no newline) that parses back to it.
std::string FormatCommand(const Command& command);

// True for the commands that deliver input to the window (size, the mouse,
// the wheel, capture-lost, dpi): the ones `after` may precede.
bool IsInput(CommandKind kind);

}  // namespace replay
