// quorvalene-replay: runs the real program headless from an input script and
// writes what a person would have seen. See HelpText() for the format.
#include "command_line.h"
#include "pending_file.h"
#include "replay_run.h"

#include <script.h>
#include <script_file.h>
#include <standard_streams.h>
#include <version.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCapped = 3;

// A named script, opened without waiting: a FIFO with no writer would block
// an ordinary open for ever, so anything but a regular file is refused
// (standard input, '-', may still be a pipe).
std::FILE* OpenScript(const std::string& name, std::string* error) {
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    const char* why = nullptr;
    if (fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = replay::NotRegularFile(info.st_mode);
    }
    std::FILE* stream = why == nullptr ? fdopen(fd, "rb") : nullptr;
    if (stream == nullptr) {
        *error = why != nullptr ? why : std::strerror(errno);
        close(fd);
    }
    return stream;
}

// The whole script, or false and why. Reads one byte past the size limit so
// the parser can say the script is too large.
bool ReadScript(const std::string& name, std::string* text, std::string* error) {
    std::FILE* stream = name == "-" ? stdin : OpenScript(name, error);
    if (stream == nullptr) {
        if (error->empty()) *error = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    while (text->size() <= replay::kMaxScriptBytes) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
        text->append(buffer, got);
        if (got < sizeof buffer) {
            if (std::ferror(stream)) {
                *error = std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    if (stream != stdin) std::fclose(stream);
    return ok;
}

void Report(const std::string& script, int line, const std::string& reason) {
    if (line > 0) {
        std::fprintf(stderr, "%s:%d: %s\n", script.c_str(), line, reason.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", script.c_str(), reason.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a script, a picture or a temporary file
    // must not become standard output or error and take their writes.
    if (!process::OpenStandardDescriptors()) return kExitFailed;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    replay::CommandLine commandLine;
    const std::string usageError = replay::ParseCommandLine(args, &commandLine);
    if (!usageError.empty()) {
        std::fprintf(stderr, "quorvalene-replay: %s\n", usageError.c_str());
        return kExitUsage;
    }
    if (commandLine.help || commandLine.version) {
        // A help nobody could read (a full disk, a closed pipe) is a failure.
        const std::string text = commandLine.help ? replay::HelpText() : qv::VersionLine("quorvalene-replay");
        std::string error;
        if (!process::WriteToStandardOutput(text.c_str(), &error)) {
            std::fprintf(stderr, "quorvalene-replay: cannot write the %s: %s\n",
                         commandLine.help ? "help" : "version", error.c_str());
            return kExitUsage;
        }
        return 0;
    }

    const std::string shownName = commandLine.script == "-" ? "<stdin>" : commandLine.script;
    std::string text;
    std::string readError;
    if (!ReadScript(commandLine.script, &text, &readError)) {
        std::fprintf(stderr, "quorvalene-replay: cannot read %s: %s\n", shownName.c_str(),
                     readError.c_str());
        return kExitUsage;
    }

    // Every line is checked before anything runs or any file is made.
    replay::ParsedScript script = replay::ParseScript(text);
    if (!script.ok) {
        Report(shownName, script.error.line, script.error.reason);
        return kExitFailed;
    }

    std::uint64_t frames = 0;
    for (const replay::Command& command : script.commands) {
        if (command.kind == replay::CommandKind::Frame) frames += static_cast<std::uint64_t>(command.a);
    }
    if (commandLine.maxFrames != 0 && frames > commandLine.maxFrames) {
        Report(shownName, 0,
               "the script asks for " + std::to_string(frames) + " frames, more than --max-frames " +
                   std::to_string(commandLine.maxFrames) + "; nothing was run");
        return kExitCapped;
    }

    std::error_code ec;
    std::filesystem::create_directories(commandLine.outDir, ec);
    if (ec) {
        std::fprintf(stderr, "quorvalene-replay: cannot make the folder %s: %s\n",
                     commandLine.outDir.c_str(), ec.message().c_str());
        return kExitFailed;
    }

    replay::RunOptions options;
    options.outDir = commandLine.outDir;
    options.log = commandLine.log ? stdout : nullptr;
    options.shotLast = commandLine.shotLast;
    options.gifAll = commandLine.gifAll;
    options.maxBytes = commandLine.maxBytes;
    options.progress = isatty(STDERR_FILENO) ? stderr : nullptr;
    replay::RemovePendingFilesOnSignals();
    const replay::RunResult result = replay::RunReplay(std::move(script.commands), options);
    if (!result.ok) {
        Report(shownName, result.line, result.reason);
        return result.capped ? kExitCapped : kExitFailed;
    }
    return 0;
}
