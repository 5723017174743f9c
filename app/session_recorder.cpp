#include "session_recorder.h"

#include <forwarding_backend.h>
#include <script.h>
#include <script_file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {
namespace {

// Frames still to be written go out at least this often while nothing else
// happens, so a killed session loses at most this much of its end.
constexpr auto kFrameFlushPeriod = std::chrono::milliseconds(500);

// The last line of a recording cut short by the replay tool's size limit.
constexpr std::string_view kLimitNote =
    "# the recording stopped here: one more line would pass the replay tool's size limit\n";

int ClampTo(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

replay::Command Make(replay::CommandKind kind, int a = 0, int b = 0) {
    replay::Command command;
    command.kind = kind;
    command.a = a;
    command.b = b;
    return command;
}

class RecordingBackend final : public win32::ForwardingBackend, public win32::ReportObserver {
public:
    RecordingBackend(std::unique_ptr<win32::Backend> inner, int fd, RecordingOutcome* outcome,
                     std::size_t maxBytes = replay::kMaxScriptBytes)
        : ForwardingBackend(std::move(inner)), fd_(fd), outcome_(outcome), maxBytes_(maxBytes) {
        win32::SetReportObserver(this);
    }

    ~RecordingBackend() override {
        win32::SetReportObserver(nullptr);
        FlushFrames();
        close(fd_);
    }

    RecordingBackend(const RecordingBackend&) = delete;
    RecordingBackend& operator=(const RecordingBackend&) = delete;

    bool CreateNativeWindow(HWND hwnd, const char* title, int clientWidth,
                            int clientHeight) override {
        if (!Inner().CreateNativeWindow(hwnd, title, clientWidth, clientHeight)) return false;
        if (window_ == nullptr && !ended_) {
            window_ = hwnd;  // the program's one window
            WriteHeader(clientWidth, clientHeight);
        }
        return true;
    }

    void DisplayLost(const std::string& reason) {
        if (window_ == nullptr) return;
        FlushFrames();
        WriteLine("# " + reason);  // "the display was lost (...): why"
        window_ = nullptr;
        ended_ = true;
    }

    void DestroyNativeWindow(HWND hwnd) override {
        if (hwnd == window_) {
            FlushFrames();
            WriteLine("# the window was closed");
            window_ = nullptr;
            ended_ = true;
        }
        Inner().DestroyNativeWindow(hwnd);
    }

    // Every frame counts in the recording, hidden or not: the replay presents
    // each one, so the device must not leave out those a hidden window would
    // not show.
    bool NativeWindowVisible(HWND /*hwnd*/) override { return true; }

    // Before the program sleeps until its next event (no timer wakes an idle
    // window to flush them), the frames so far go to the file: a session
    // killed while idle still replays to the picture it showed.
    bool WaitForEvent(std::int64_t timeoutNs) override {
        if (timeoutNs < 0 && frames_ > 0) FlushFrames();
        return Inner().WaitForEvent(timeoutNs);
    }

    void PumpEvents(int timeoutMs) override {
        if (timeoutMs < 0 && frames_ > 0) FlushFrames();
        if (window_ != nullptr) {
            lookStartedIdle_ = !win32::MessageWaiting();
            ++looks_;
            reportsThisLook_ = 0;
        }
        Inner().PumpEvents(timeoutMs);
    }

    // It reads no pixels of its own.
    bool CompletesPartialFrames() const override { return Inner().CompletesPartialFrames(); }
    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        const bool shown = Inner().Present(hwnd, frame);
        if (hwnd != window_ || window_ == nullptr) return shown;
        ++frames_;
        if (!shown) {
            // The device resets after a refused frame; a replay's never is.
            FlushFrames();
            WriteLine("# the display refused the frame above; the device was reset");
        } else if (std::chrono::steady_clock::now() - lastWrite_ >= kFrameFlushPeriod) {
            FlushFrames();
        }
        return shown;
    }

    void OnReport(const win32::Report& report) override {
        if (report.hwnd != window_ || window_ == nullptr) return;
        replay::Command command;
        if (!ToCommand(report, &command)) return;
        FlushFrames();
        // The replay delivers a plain line at the first look at an empty
        // queue after the line before it; anything else says when it came.
        if (!lookStartedIdle_ || reportsThisLook_ > 0) {
            command.after = static_cast<int>(
                std::min<std::uint64_t>(looks_ - lastReportLook_, replay::kMaxLooks));
        }
        ++reportsThisLook_;
        lastReportLook_ = looks_;
        WriteLine(replay::FormatCommand(command));
    }

private:
    // The script command that makes the window layer receive `report` again.
    static bool ToCommand(const win32::Report& report, replay::Command* command) {
        using Kind = win32::Report::Kind;
        using replay::CommandKind;
        const int x = ClampTo(report.x, replay::kMinCoordinate, replay::kMaxCoordinate);
        const int y = ClampTo(report.y, replay::kMinCoordinate, replay::kMaxCoordinate);
        switch (report.kind) {
            case Kind::MouseMove:
                *command = Make(CommandKind::Move, x, y);
                return true;
            case Kind::MouseButton: {
                static constexpr CommandKind kDown[] = {
                    CommandKind::LeftDown, CommandKind::RightDown, CommandKind::MiddleDown};
                static constexpr CommandKind kUp[] = {CommandKind::LeftUp, CommandKind::RightUp,
                                                      CommandKind::MiddleUp};
                if (report.button < 0 || report.button > 2) return false;  // the layer ignores it
                const auto i = static_cast<std::size_t>(report.button);
                *command = Make(report.down ? kDown[i] : kUp[i], x, y);
                return true;
            }
            case Kind::MouseWheel:
                *command = Make(CommandKind::Wheel, ClampTo(report.delta, replay::kMinCoordinate,
                                                            replay::kMaxCoordinate));
                return true;
            case Kind::Resize:
                if (report.sizeType == SIZE_MINIMIZED) {
                    *command = Make(CommandKind::Size, 0, 0);
                } else {
                    // As reported, even a size the device refuses, so the
                    // replay refuses it too; beyond what WM_SIZE carries only.
                    *command = Make(CommandKind::Size,
                                    ClampTo(report.width, 0, replay::kMaxWindowSide),
                                    ClampTo(report.height, 0, replay::kMaxWindowSide));
                }
                return true;
            case Kind::CaptureLost:
                *command = Make(CommandKind::CaptureLost);
                return true;
            case Kind::CloseRequest:
                return false;  // a replay closes the window at its end
        }
        return false;
    }

    void WriteHeader(int width, int height) {
        char when[64] = "an unknown time";
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        if (gmtime_r(&now, &utc) != nullptr) {
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
        }
        WriteLine(std::string("# Quorvalene session recorded ") + when + " in a " +
                  std::to_string(width) + " x " + std::to_string(height) + " window.");
        WriteLine("# Replay it with: quorvalene-replay --shot-last last.png THIS-FILE");
    }

    void FlushFrames() {
        while (frames_ > 0) {
            const auto n = static_cast<int>(std::min<std::uint64_t>(frames_, replay::kMaxFrames));
            frames_ -= static_cast<std::uint64_t>(n);
            WriteLine(replay::FormatCommand(Make(replay::CommandKind::Frame, n)));
        }
        lastWrite_ = std::chrono::steady_clock::now();
    }

    // One whole line with one write, leaving room for kLimitNote. After a
    // failed write, or at the size limit, the recording stops (the session
    // goes on) and says so once.
    void WriteLine(std::string line) {
        if (stopped_) return;
        line += '\n';
        if (written_ + line.size() + kLimitNote.size() > maxBytes_) {
            Stop();
            if (written_ + kLimitNote.size() <= maxBytes_ && !WriteAll(kLimitNote)) return;
            std::fprintf(stderr,
                         "quorvalene: the recording stopped at the replay tool's size limit "
                         "(%zu bytes)\n",
                         maxBytes_);
            return;
        }
        if (WriteAll(line)) lastWrite_ = std::chrono::steady_clock::now();
    }

    // False, with the reason on stderr and the file cut back to its last
    // whole line, when `text` could not be written.
    bool WriteAll(std::string_view text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int error = errno;
                // A full disk takes what fits; a half line must not stay.
                const bool whole = done == 0 || ftruncate(fd_, static_cast<off_t>(written_)) == 0;
                Stop();
                std::fprintf(stderr, "quorvalene: the recording stopped: %s%s\n",
                             n < 0 ? std::strerror(error) : "nothing written",
                             whole ? "" : " (it ends in half a line)");
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        written_ += text.size();
        return true;
    }

    void Stop() {
        stopped_ = true;
        outcome_->failed = true;
    }

    const int fd_;
    RecordingOutcome* const outcome_;
    const std::size_t maxBytes_;
    std::size_t written_ = 0;  // bytes in the file
    HWND window_ = nullptr;
    bool ended_ = false;    // the window is gone: nothing more to record
    bool stopped_ = false;  // a write failed or the size limit came
    std::uint64_t looks_ = 0;  // calls of PumpEvents while the window exists
    std::uint64_t lastReportLook_ = 0;
    bool lookStartedIdle_ = true;  // the queue was empty when this look began
    int reportsThisLook_ = 0;
    std::uint64_t frames_ = 0;  // presented, not yet written
    std::chrono::steady_clock::time_point lastWrite_ = std::chrono::steady_clock::now();
};

}  // namespace

void RecordLostDisplay(win32::Backend& recorder, const std::string& reason) {
    if (auto* recording = dynamic_cast<RecordingBackend*>(&recorder)) recording->DisplayLost(reason);
}

std::string ShownPath(const std::string& path) {
    std::string out;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

int OpenRecording(const std::string& path, std::string* error) {
    const auto fail = [&](const std::string& why) {
        *error = "cannot write the recording " + ShownPath(path) + ": " + why;
        return -1;
    };
    // A look first, so that a device is not even opened; the check on the
    // open file below is the one that counts.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return fail(replay::NotRegularFile(info.st_mode));
    }
    // Not O_TRUNC: the file keeps what it holds until the display has
    // opened. O_NONBLOCK: a FIFO without a reader fails instead of waiting.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno == ENXIO ? "not a regular file" : std::strerror(errno));
    std::string why;
    if (fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = replay::NotRegularFile(info.st_mode);
    } else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) why = std::strerror(errno);
    }
    if (!why.empty()) {
        close(fd);
        return fail(why);
    }
    return fd;
}

bool EmptyRecording(int fd, const std::string& path, std::string* error) {
    if (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0) return true;
    *error = "cannot empty the recording " + ShownPath(path) + ": " + std::strerror(errno);
    return false;
}

std::unique_ptr<win32::Backend> RecordSession(std::unique_ptr<win32::Backend> inner, int fd,
                                              RecordingOutcome* outcome, std::size_t maxBytes) {
    return std::make_unique<RecordingBackend>(std::move(inner), fd, outcome, maxBytes);
}

}  // namespace app
