// The replay tool's script parser on arbitrary bytes. A script it accepts
// holds only commands within their documented ranges, with safe file names
// and balanced GIF recording, and reads back the same when written out
// again; a script it refuses gets one printable, short reason and a line
// inside the script.
#include "fuzz_bytes.h"
#include "harnesses.h"

#include <output_path.h>
#include <script.h>

#include <algorithm>
#include <string_view>

namespace qvfuzz {
namespace {

// The script is parsed once, and the result decides which checks follow. A refusal must carry no
// commands and a well-formed error. An accepted script has its commands checked in order, each by
// itself and against the line number and recording state left by those before it. The commands are
// then written out as text and parsed again, which must give the same list. The first broken rule
// is returned as text, and an empty string means that all held.
bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

std::string CheckCommand(const replay::Command& c) {
    using replay::CommandKind;
    const bool paths = c.kind == CommandKind::Shot || c.kind == CommandKind::GifStart;
    // Holds in both directions: Shot and GifStart must have a path, and every other kind must have
    // none.
    if (paths != !c.path.empty()) return "a file name on the wrong command";
    // -1 stands for no 'after'. Any other value needs an input command and must lie between 0 and
    // kMaxLooks.
    if (c.after != -1 && (!replay::IsInput(c.kind) || !InRange(c.after, 0, replay::kMaxLooks))) {
        return "a bad 'after'";
    }
    switch (c.kind) {
        case CommandKind::Size:
            if (!InRange(c.a, 0, replay::kMaxWindowSide) || !InRange(c.b, 0, replay::kMaxWindowSide)) return "size out of range";
            return {};
        case CommandKind::Move:
        case CommandKind::LeftDown:
        case CommandKind::LeftUp:
        case CommandKind::RightDown:
        case CommandKind::RightUp:
        case CommandKind::MiddleDown:
        case CommandKind::MiddleUp:
            if (!InRange(c.a, replay::kMinCoordinate, replay::kMaxCoordinate) ||
                !InRange(c.b, replay::kMinCoordinate, replay::kMaxCoordinate)) {
                return "coordinate out of range";
            }
            return {};
        case CommandKind::Wheel:
            if (!InRange(c.a, replay::kMinCoordinate, replay::kMaxCoordinate)) return "wheel delta out of range";
            return {};
        case CommandKind::Dpi:
            if (!InRange(c.a, 1, replay::kMaxDpi)) return "dpi out of range";
            return {};
        case CommandKind::Frame:
            if (!InRange(c.a, 1, replay::kMaxFrames)) return "frame count out of range";
            return {};
        case CommandKind::Shot:
            if (!replay::CheckOutputName(c.path, ".png").empty()) return "an unsafe PNG name";
            return {};
        case CommandKind::GifStart:
            if (!InRange(c.a, 1, replay::kMaxGifDelay)) return "GIF delay out of range";
            if (!replay::CheckOutputName(c.path, ".gif").empty()) return "an unsafe GIF name";
            return {};
        // Kinds without a case have no range to check here; the path and 'after' rules above still
        // applied to them.
        default:
            return {};
    }
}

// One command a line, as the tool's own writer puts it.
std::string Write(const std::vector<replay::Command>& commands) {
    std::string text;
    for (const replay::Command& c : commands) text += replay::FormatCommand(c) + "\n";
    return text;
}

bool Same(const replay::Command& x, const replay::Command& y) {
    return x.kind == y.kind && x.a == y.a && x.b == y.b && x.path == y.path && x.after == y.after;
}

}  // namespace

std::string RunScriptParser(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const replay::ParsedScript parsed = replay::ParseScript(text);
    // One more than the newlines, so an empty script has 1 line and a text ending in a newline
    // counts the empty line after it.
    const long long lines = std::count(text.begin(), text.end(), '\n') + 1;

    if (!parsed.ok) {
        if (!parsed.commands.empty()) return "a refused script kept commands";
        if (parsed.error.line < 0 || parsed.error.line > lines) return "an error on a line outside the script";
        const std::string& reason = parsed.error.reason;
        if (reason.empty() || reason.size() > 400) return "an error reason of " + std::to_string(reason.size()) + " bytes";
        for (const char ch : reason) {
            // Bytes from 0x80 up become 128 to 255 whether or not char is signed; only 0x20 to
            // 0x7E pass.
            const auto u = static_cast<unsigned char>(ch);
            if (u < 0x20 || u >= 0x7F) return "an error reason with an unprintable byte";
        }
        return {};
    }

    int previous = 0;
    bool recording = false;
    for (const replay::Command& c : parsed.commands) {
        if (c.line <= previous || c.line > lines) return "command lines out of order";
        previous = c.line;
        if (std::string problem = CheckCommand(c); !problem.empty()) return problem + " on line " + std::to_string(c.line);
        // Starts and ends must alternate, beginning with a start.
        if (c.kind == replay::CommandKind::GifStart) {
            if (recording) return "two GIFs recorded at once";
            recording = true;
        } else if (c.kind == replay::CommandKind::GifEnd) {
            if (!recording) return "gif-end without gif-start";
            recording = false;
        }
    }

    const replay::ParsedScript again = replay::ParseScript(Write(parsed.commands));
    if (!again.ok) return "the written-out script is refused: " + again.error.reason;
    // Sizes are compared first so that the loop below can index both lists.
    if (again.commands.size() != parsed.commands.size()) return "the written-out script has other commands";
    for (std::size_t i = 0; i < again.commands.size(); ++i) {
        if (!Same(again.commands[i], parsed.commands[i])) return "command " + std::to_string(i) + " reads back differently";
    }
    return {};
}

}  // namespace qvfuzz
