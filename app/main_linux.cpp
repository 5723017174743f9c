// The Linux entry point: opens the display through SDL2 and hands over to
// WinMain, as the system's loader would. `--record FILE` writes the session
// down for quorvalene-replay (see options.cpp).
#include "options.h"
#include "picture_watch.h"
#include "session_recorder.h"

#include <d3d9_notices.h>
#include <descriptor_room.h>
#include <standard_streams.h>

#include <sdl_backend.h>
#include <version.h>
#include <window_icon.h>
#include <win32_backend.h>
#include <windows.h>

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr int kExitNoWindow = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRecordingFailed = 3;

// Descriptors opening the display and its window take: SDL's two
// connections to the X server and one more on the way (found with
// `ulimit -n`, the fewest that work; with one less, no window comes and
// nothing is said).
constexpr int kDisplayDescriptors = 3;

// The recorder, once there is one, for the display's last words.
win32::Backend* g_recorder = nullptr;

// The display went away: one line, the recording ends saying so; then the
// backend ends the process with status 1 (kExitNoWindow).
void OnDisplayLost(const std::string& reason) {
    if (g_recorder != nullptr) app::RecordLostDisplay(*g_recorder, reason);
    std::fprintf(stderr, "quorvalene: %s\n", reason.c_str());
}

// The window's picture could not be made: once on stderr, and in the
// recording beside the refused frames.
void OnPictureRefused(const std::string& line) {
    std::fprintf(stderr, "quorvalene: %s\n", line.c_str());
    if (g_recorder != nullptr) app::RecordNote(*g_recorder, line);
}

// The device could not make its buffers for the window's size (too little
// memory left): no picture can be drawn, so no present says so. Once for a
// run of refusals at one size, on stderr and in the recording.
void OnBuffersRefused(unsigned width, unsigned height) {
    static unsigned lastWidth = 0, lastHeight = 0;
    if (width == lastWidth && height == lastHeight) return;
    lastWidth = width;
    lastHeight = height;
    OnPictureRefused("the window's " + std::to_string(width) + " x " + std::to_string(height) +
                     " picture could not be made: its buffers need more memory than is left");
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a recording or the display's connection
    // must not become standard error and get the program's messages.
    if (!process::OpenStandardDescriptors()) return kExitNoWindow;
    // A reader of stderr that went away, or a display connection that broke,
    // is a failed write to handle, not a signal that ends the program before
    // it can say why and close the recording.
    std::signal(SIGPIPE, SIG_IGN);
    app::Options options;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::string usage = app::ParseOptions(args, &options);
    if (!usage.empty()) {
        std::fprintf(stderr, "quorvalene: %s\n", usage.c_str());
        return kExitUsage;
    }
    std::string error;
    if (options.help || options.version) {
        // A help nobody could read (a full disk, a closed pipe) is a failure.
        const std::string text = options.help ? app::HelpText() : qv::VersionLine("quorvalene");
        if (!process::WriteToStandardOutput(text.c_str(), &error)) {
            std::fprintf(stderr, "quorvalene: cannot write the %s: %s\n", options.help ? "help" : "version",
                         error.c_str());
            return kExitUsage;
        }
        return 0;
    }
    int recording = -1;
    if (!options.recordPath.empty()) {
        recording = app::OpenRecording(options.recordPath, &error);
        if (recording < 0) {
            std::fprintf(stderr, "quorvalene: %s\n", error.c_str());
            return kExitUsage;
        }
    }

    // Out of descriptors, SDL would try every display it knows and blame
    // the last one; the limit is the reason to give.
    const int room = process::FreeDescriptors(kDisplayDescriptors);
    if (room < kDisplayDescriptors) {
        std::fprintf(stderr,
                     "quorvalene: out of file descriptors: opening the display needs %d free, and the "
                     "limit of %ld (ulimit -n) leaves %d\n",
                     kDisplayDescriptors, process::DescriptorLimit(), room);
        if (recording >= 0) close(recording);
        return kExitNoWindow;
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
        backend = app::RecordSession(std::move(backend), recording, options.recordPath, &recorded);
        g_recorder = backend.get();
    }
    // SDL's own error says why a window surface could not be had.
    d3d9sw::SetBuffersRefusedObserver(OnBuffersRefused);
    backend = app::WatchPictures(std::move(backend), [] { return std::string(SDL_GetError()); }, OnPictureRefused);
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
