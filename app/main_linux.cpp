// The Linux entry point: opens the display through SDL2 and hands over to
// WinMain, as the system's loader would. `--record FILE` writes the session
// down for quorvalene-replay (see options.cpp).
#include "options.h"
#include "session_recorder.h"

#include <sdl_backend.h>
#include <version.h>
#include <window_icon.h>
#include <win32_backend.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr int kExitNoWindow = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRecordingFailed = 3;

// The recorder, once there is one, for the display's last words.
win32::Backend* g_recorder = nullptr;

// The display went away: one line, the recording ends saying so; then the
// backend ends the process with status 1 (kExitNoWindow).
void OnDisplayLost(const std::string& reason) {
    if (g_recorder != nullptr) app::RecordLostDisplay(*g_recorder, reason);
    std::fprintf(stderr, "quorvalene: %s\n", reason.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    app::Options options;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::string usage = app::ParseOptions(args, &options);
    if (!usage.empty()) {
        std::fprintf(stderr, "quorvalene: %s\n", usage.c_str());
        return kExitUsage;
    }
    if (options.help || options.version) {
        // A help nobody could read (a full disk, a closed pipe) is a failure.
        const std::string text = options.help ? app::HelpText() : qv::VersionLine("quorvalene");
        if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "quorvalene: cannot write the %s: %s\n", options.help ? "help" : "version",
                         std::strerror(errno));
            return kExitUsage;
        }
        return 0;
    }
    std::string error;
    int recording = -1;
    if (!options.recordPath.empty()) {
        recording = app::OpenRecording(options.recordPath, &error);
        if (recording < 0) {
            std::fprintf(stderr, "quorvalene: %s\n", error.c_str());
            return kExitUsage;
        }
    }

    // The installed menu entry and icon are named by the app id.
    sdl::SetAppIdentity({qv::kAppId, qv::kWindowIcon, qv::kWindowIconSize});
    std::unique_ptr<win32::Backend> backend = sdl::MakeBackend(&error);
    if (backend == nullptr) {
        // Without a display there is nothing to show; say so instead of
        // exiting quietly as if the window had been used and closed. The
        // file given to --record keeps what it held.
        std::fprintf(stderr, "quorvalene: %s\n", error.c_str());
        if (recording >= 0) close(recording);
        return kExitNoWindow;
    }
    app::RecordingOutcome recorded;  // outlives the recorder: it goes before the return
    if (recording >= 0) {
        if (!app::EmptyRecording(recording, options.recordPath, &error)) {
            std::fprintf(stderr, "quorvalene: %s\n", error.c_str());
            close(recording);
            return kExitUsage;
        }
        backend = app::RecordSession(std::move(backend), recording, &recorded);
        g_recorder = backend.get();
    }
    sdl::SetDisplayLostHandler(OnDisplayLost);
    const win32::Backend& display = *backend;
    win32::InstallBackend(std::move(backend));
    char commandLine[] = "";
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    // WinMain returns 0 whatever happened; a window the display would not
    // make (or could never show) is an error all the same, as no display is.
    const std::string windowError = display.LastError();
    win32::InstallBackend(nullptr);  // closes the display (and the recording) before exit
    if (!windowError.empty()) {
        std::fprintf(stderr, "quorvalene: %s\n", windowError.c_str());
        return kExitNoWindow;
    }
    // The recorder has said why on stderr; a short recording must not pass
    // for a whole one.
    if (recorded.failed) return kExitRecordingFailed;
    return result;
}
