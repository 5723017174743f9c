/*
 * Turns the text of a replay script into a list of checked commands, and a command back into text.
 * ParseScript cuts the text into lines and words; ParseLine takes off an `after N` prefix, and
 * ParseCommand checks the rest against its row of kCommands. These helpers return an error
 * message, or nullopt when all is well, and the first message ends the parse through Fail.
 * CommandName and FormatCommand read the same table, so the words written are the words parsed.
 */
#include "output_path.h"
#include "script.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

namespace replay {
namespace {

// Both ends are allowed values; `label` names the number in error messages.
struct NumberRange {
    const char* label;
    int min;
    int max;
};

// One script word: an optional file name first, then up to two numbers, of
// which the first `required` must be there; missing ones take `fallback`.
struct CommandForm {
    const char* word;
    CommandKind kind;
    const char* extension;  // null: no file name
    int numberCount;
    int required;
    std::array<NumberRange, 2> numbers;
    // Fills both values, so a bare `frame` gets a = 1 and also b = 1, though it has no second
    // number.
    int fallback;
    const char* usage;
};

constexpr NumberRange kX{"x", kMinCoordinate, kMaxCoordinate};
constexpr NumberRange kY{"y", kMinCoordinate, kMaxCoordinate};
constexpr NumberRange kNone{"", 0, 0};

// A new command kind needs a row here, and a case in IsInput too if it delivers input. No row may
// take more than two numbers, the size of the arrays that hold them.
constexpr CommandForm kCommands[] = {
    {"size", CommandKind::Size, nullptr, 2, 2,
     {NumberRange{"width", 0, kMaxWindowSide}, NumberRange{"height", 0, kMaxWindowSide}}, 0, "size W H"},
    {"move", CommandKind::Move, nullptr, 2, 2, {kX, kY}, 0, "move X Y"},
    {"ldown", CommandKind::LeftDown, nullptr, 2, 2, {kX, kY}, 0, "ldown X Y"},
    {"lup", CommandKind::LeftUp, nullptr, 2, 2, {kX, kY}, 0, "lup X Y"},
    {"rdown", CommandKind::RightDown, nullptr, 2, 2, {kX, kY}, 0, "rdown X Y"},
    {"rup", CommandKind::RightUp, nullptr, 2, 2, {kX, kY}, 0, "rup X Y"},
    {"mdown", CommandKind::MiddleDown, nullptr, 2, 2, {kX, kY}, 0, "mdown X Y"},
    {"mup", CommandKind::MiddleUp, nullptr, 2, 2, {kX, kY}, 0, "mup X Y"},
    {"wheel", CommandKind::Wheel, nullptr, 1, 1,
     {NumberRange{"wheel delta", kMinCoordinate, kMaxCoordinate}, kNone}, 0, "wheel DELTA"},
    {"capture-lost", CommandKind::CaptureLost, nullptr, 0, 0, {kNone, kNone}, 0, "capture-lost"},
    {"dpi", CommandKind::Dpi, nullptr, 1, 1, {NumberRange{"dpi", 1, kMaxDpi}, kNone}, 0, "dpi N"},
    {"frame", CommandKind::Frame, nullptr, 1, 0, {NumberRange{"frame count", 1, kMaxFrames}, kNone},
     1, "frame [N]"},
    {"shot", CommandKind::Shot, ".png", 0, 0, {kNone, kNone}, 0, "shot FILE.png"},
    {"state", CommandKind::State, nullptr, 0, 0, {kNone, kNone}, 0, "state"},
    {"gif-start", CommandKind::GifStart, ".gif", 1, 0,
     {NumberRange{"GIF delay", 1, kMaxGifDelay}, kNone}, kDefaultGifDelay,
     "gif-start FILE.gif [CENTISECONDS]"},
    {"gif-end", CommandKind::GifEnd, nullptr, 0, 0, {kNone, kNone}, 0, "gif-end"},
    {"pause", CommandKind::Pause, nullptr, 1, 1, {NumberRange{"pause", 1, kMaxPauseMs}, kNone}, 0,
     "pause MS"},
};

// A word as it may be shown in a message: bytes outside printable ASCII
// escaped, long words cut.
std::string Shown(std::string_view word) {
    // Counts bytes of the word, not of the output: 40 escaped bytes become 160 characters.
    constexpr std::size_t kMaxShown = 40;
    std::string out = "'";
    for (std::size_t i = 0; i < word.size() && i < kMaxShown; ++i) {
        // Unsigned, so that byte 0xE9 prints as \xE9; a negative char would be widened to
        // FFFFFFE9.
        const auto c = static_cast<unsigned char>(word[i]);
        // A quote inside the word is escaped as well (\x27), so it cannot pass for the closing
        // one.
        if (c >= 0x20 && c < 0x7F && c != '\'') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (word.size() > kMaxShown) out += "...";
    return out + "'";
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The most words a line can usefully have: `after N`, a command and three
// more, so that one extra word can still be shown in the message.
constexpr std::size_t kMaxWords = 7;
using Words = std::array<std::string_view, kMaxWords>;

constexpr NumberRange kLooks{"look count", 0, kMaxLooks};

// Splits at spaces and tabs. Only the first few words are kept (no command
// takes more), but all are counted so extra ones can be reported.
std::size_t SplitWords(std::string_view line, Words* words) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        // Trailing blanks end here; otherwise they would count as one more, empty word.
        if (i == line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        // The kept words are views into the script text, not copies. The count returned can exceed
        // the array, so an index must be checked against the array and not just the count.
        if (count < words->size()) (*words)[count] = line.substr(start, i - start);
        ++count;
    }
    return count;
}

std::optional<std::string> ParseNumber(std::string_view word, const NumberRange& range, int* out) {
    long long value = 0;
    const char* first = word.data();
    const char* last = word.data() + word.size();
    // from_chars takes a minus sign but no plus and no leading blank, so `+5` is refused as not a
    // whole number.
    const auto [end, ec] = std::from_chars(first, last, value);
    // A number too big even for long long leaves no value to print, so the message shows the word
    // itself.
    if (ec == std::errc::result_out_of_range) {
        return std::string(range.label) + " " + Shown(word) + " is outside " +
               std::to_string(range.min) + ".." + std::to_string(range.max);
    }
    // `12px` yields 12 and stops at the p, so the number must reach the end of the word.
    if (ec != std::errc() || end != last) {
        return std::string(range.label) + " " + Shown(word) + " is not a whole number";
    }
    // Compared as long long, before the cast to int: 4294967297 is refused here and cannot wrap to
    // 1. `out` is written on success alone.
    if (value < range.min || value > range.max) {
        return std::string(range.label) + " " + std::to_string(value) + " is outside " +
               std::to_string(range.min) + ".." + std::to_string(range.max);
    }
    *out = static_cast<int>(value);
    return std::nullopt;
}

// Parses one command's words (the command word first) into `command`; an
// error message otherwise. `count` may exceed the words kept.
std::optional<std::string> ParseCommand(const std::string_view* words, std::size_t count,
                                        Command* command) {
    const CommandForm* form = nullptr;
    for (const CommandForm& candidate : kCommands) {
        // The match is exact, so `Size` is an unknown command.
        if (words[0] == candidate.word) form = &candidate;
    }
    if (form == nullptr) return "unknown command " + Shown(words[0]) + " (see --help)";

    const std::size_t pathWords = form->extension != nullptr ? 1 : 0;
    const std::size_t minArgs = pathWords + static_cast<std::size_t>(form->required);
    const std::size_t maxArgs = pathWords + static_cast<std::size_t>(form->numberCount);
    // The command word itself is not an argument. ParseLine guarantees at least one word, so this
    // cannot wrap below zero.
    const std::size_t args = count - 1;
    if (args < minArgs || args > maxArgs) {
        std::string reason = std::string(form->word) + ": expected '" + form->usage + "', got " +
                             std::to_string(args) + (args == 1 ? " argument" : " arguments");
        // For `move 1 2 3`, maxArgs is 2 and words[3] is the first extra word. maxArgs is at most
        // 2 in the table, so even behind `after N` this reads index 5 of the line's words, within
        // the seven kept.
        if (args > maxArgs) reason += " (extra " + Shown(words[maxArgs + 1]) + ")";
        return reason;
    }

    command->kind = form->kind;
    std::size_t next = 1;
    if (form->extension != nullptr) {
        const std::string_view name = words[next++];
        std::string problem = CheckOutputName(name, form->extension);
        if (!problem.empty()) return std::string(form->word) + ": " + Shown(name) + ": " + problem;
        command->path = std::string(name);
    }
    int values[2] = {form->fallback, form->fallback};
    // Stops at the last word given, so a number left out keeps its fallback: `gif-start a.gif` has
    // a count of 2, `next` is already 2, and the delay stays 4.
    for (int i = 0; i < form->numberCount && next < count; ++i, ++next) {
        if (auto problem = ParseNumber(words[next], form->numbers[static_cast<std::size_t>(i)], &values[i])) {
            return std::string(form->word) + ": " + *problem;
        }
    }
    command->a = values[0];
    command->b = values[1];
    return std::nullopt;
}

// A whole line: a command, or `after N` and an input command.
std::optional<std::string> ParseLine(const Words& words, std::size_t count, Command* command) {
    // The prefix is not in kCommands, so a second one, as in `after 1 after 2 move 3 4`, fails as
    // an unknown command.
    if (words[0] != "after") return ParseCommand(words.data(), count, command);
    if (count < 3) {
        return std::string("after: expected 'after N COMMAND', got ") + std::to_string(count - 1) +
               (count == 2 ? " argument" : " arguments");
    }
    int looks = 0;
    if (auto problem = ParseNumber(words[1], kLooks, &looks)) return "after: " + *problem;
    if (auto problem = ParseCommand(words.data() + 2, count - 2, command)) return problem;
    // The kind is known only once the command is parsed, so `after 2 frame` gets this far before
    // it is refused.
    if (!IsInput(command->kind)) {
        return std::string("after: only an input command can follow it, not '") +
               CommandName(command->kind) + "'";
    }
    command->after = looks;
    return std::nullopt;
}

// Drops the commands gathered so far, so a script with a bad line gives the caller nothing to run.
ParsedScript Fail(ParsedScript result, int line, std::string reason) {
    result.ok = false;
    result.commands.clear();
    result.error = ScriptError{line, std::move(reason)};
    return result;
}

}  // namespace

const char* CommandName(CommandKind kind) {
    for (const CommandForm& form : kCommands) {
        if (form.kind == kind) return form.word;
    }
    return "?";
}

bool IsInput(CommandKind kind) {
    switch (kind) {
        case CommandKind::Size:
        case CommandKind::Move:
        case CommandKind::LeftDown:
        case CommandKind::LeftUp:
        case CommandKind::RightDown:
        case CommandKind::RightUp:
        case CommandKind::MiddleDown:
        case CommandKind::MiddleUp:
        case CommandKind::Wheel:
        case CommandKind::CaptureLost:
        case CommandKind::Dpi:
            return true;
        default:
            return false;
    }
}

std::string FormatCommand(const Command& command) {
    std::string line;
    // 0 is a real prefix (the same look) and must be written out; only a negative value means
    // none.
    if (command.after >= 0) line = "after " + std::to_string(command.after) + " ";
    line += CommandName(command.kind);
    for (const CommandForm& form : kCommands) {
        if (form.kind != command.kind) continue;
        if (form.extension != nullptr) line += " " + command.path;
        const int values[2] = {command.a, command.b};
        // Optional numbers are always written, so a bare `frame` comes back as `frame 1`. A move
        // to 5, -3 with `after` 2 gives `after 2 move 5 -3`.
        for (int i = 0; i < form.numberCount; ++i) line += " " + std::to_string(values[i]);
        break;
    }
    return line;
}

std::string CheckScriptSize(std::uint64_t bytes) {
    // Exactly 16 MiB is still accepted.
    if (bytes > kMaxScriptBytes) return "script larger than 16 MiB";
    return {};
}

ParsedScript ParseScript(std::string_view text) {
    ParsedScript result;
    if (std::string tooLarge = CheckScriptSize(text.size()); !tooLarge.empty()) {
        return Fail(std::move(result), 0, std::move(tooLarge));
    }

    int lineNumber = 0;
    // Line numbers start at 1, so 0 can stand for no open GIF.
    int openGifLine = 0;  // the gif-start not yet ended, if any
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Steps over the newline. A last line without one puts `pos` past the end, which ends the
        // loop.
        pos = end + 1;
        ++lineNumber;

        // A # starts a comment even inside a word: `shot a#b.png` is read as `shot a`.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        // IsBlank does not count a carriage return as a blank, so it would otherwise stick to the
        // last word.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CRLF files

        Words words;
        const std::size_t count = SplitWords(line, &words);
        // Blank and comment lines give no command but have been counted, so later line numbers
        // still match the file.
        if (count == 0) continue;

        Command command;
        command.line = lineNumber;
        if (auto problem = ParseLine(words, count, &command)) {
            return Fail(std::move(result), lineNumber, std::move(*problem));
        }
        if (command.kind == CommandKind::GifStart) {
            if (openGifLine != 0) {
                return Fail(std::move(result), lineNumber,
                            "gif-start: a GIF is already being recorded since line " +
                                std::to_string(openGifLine) + " (gif-end it first)");
            }
            openGifLine = lineNumber;
        } else if (command.kind == CommandKind::GifEnd) {
            if (openGifLine == 0) return Fail(std::move(result), lineNumber, "gif-end without gif-start");
            openGifLine = 0;
        }
        result.commands.push_back(std::move(command));
    }
    return result;
}

}  // namespace replay
