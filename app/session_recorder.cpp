#include "session_recorder.h"

#include <forwarding_backend.h>
#include <script.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace app {
namespace {

// Frames still to be written go out at least this often while nothing else
// happens, so a killed session loses at most this much of its end.
constexpr auto kFrameFlushPeriod = std::chrono::milliseconds(500);

// A pause is written once this much time has gone by unwritten before an
// input line: a player in real time is never further off than that (about a
// refresh), and a drag at 60 moves a second adds a line every other move.
constexpr std::int64_t kPauseStepMs = 20;

// The last line of a recording cut short by the replay tool's size limit.
constexpr std::string_view kLimitNote =
    "# the recording stopped here: one more line would pass the replay tool's size limit\n";

replay::Command Make(replay::CommandKind kind, int a = 0, int b = 0) {
    replay::Command command;
    command.kind = kind;
    command.a = a;
    command.b = b;
    return command;
}

class RecordingBackend final : public win32::ForwardingBackend, public win32::ReportObserver {
public:
    RecordingBackend(std::unique_ptr<win32::Backend> inner, std::unique_ptr<RecordingSink> sink,
                     RecordingOutcome* outcome, std::size_t maxBytes, RecordingClock clock)
        : ForwardingBackend(std::move(inner)), sink_(std::move(sink)), outcome_(outcome),
          maxBytes_(maxBytes),
          clock_(clock ? std::move(clock) : RecordingClock(std::chrono::steady_clock::now)),
          lastWrite_(clock_()), accounted_(lastWrite_) {
        win32::SetReportObserver(this);
    }

    ~RecordingBackend() override {
        win32::SetReportObserver(nullptr);
        FlushFrames();
        // Written whole where nobody can find it is a recording lost.
        const std::string gone = sink_->Lost();
        if (!gone.empty()) {
            std::fprintf(stderr, "quorvalene: %s\n", gone.c_str());
            outcome_->failed = true;
        }
    }

    RecordingBackend(const RecordingBackend&) = delete;
    RecordingBackend& operator=(const RecordingBackend&) = delete;

    bool CreateNativeWindow(HWND hwnd, const char* title, int clientWidth,
                            int clientHeight) override {
        if (!Inner().CreateNativeWindow(hwnd, title, clientWidth, clientHeight)) return false;
        if (window_ == nullptr && !ended_) {
            window_ = hwnd;  // the program's one window
            WriteHeader(clientWidth, clientHeight);
            accounted_ = clock_();  // the session's time starts here
            // On a scaled screen the backend gives the window its DPI and its
            // size in device pixels as it makes it, before this one knew it.
            int width = 0, height = 0;
            win32::ClientSize(hwnd, &width, &height);
            if (GetDpiForWindow(hwnd) != dpi_ || width != clientWidth || height != clientHeight) {
                EmitDpi(hwnd);
                Emit(Make(replay::CommandKind::Size, std::clamp(width, 0, replay::kMaxWindowSide),
                          std::clamp(height, 0, replay::kMaxWindowSide)));
            }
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
    // not show. The display is still asked, as it may rest there while
    // nothing can be seen (the page does), and a frame it could not show is
    // counted here but not handed on.
    bool NativeWindowVisible(HWND hwnd) override {
        const bool visible = Inner().NativeWindowVisible(hwnd);
        if (hwnd == window_ && window_ != nullptr) hiddenFrame_ = !visible;
        return true;
    }

    // The frames presented but not yet written, written now.
    void Flush() { FlushFrames(); }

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
        if (hwnd != window_ || window_ == nullptr) return Inner().Present(hwnd, frame);
        const bool hidden = hiddenFrame_;
        hiddenFrame_ = false;
        bool shown = true;
        if (hidden) {
            missedFrame_ = true;  // what the display shows is older than the device thinks
        } else if (missedFrame_) {
            win32::FrameImage whole = frame;
            whole.damage = win32::FrameDamage{};  // all of it may differ from what it shows
            shown = Inner().Present(hwnd, whole);
            missedFrame_ = !shown;
        } else {
            shown = Inner().Present(hwnd, frame);
        }
        ++frames_;
        if (!shown) {
            // The device resets after a refused frame; a replay's never is.
            // Said once for a run of them (each frame of a window too large
            // for the memory left is refused), not once a frame.
            if (!refusing_) {
                FlushFrames();
                WriteLine("# the display refused the frame above; the device was reset (and is, until a frame is taken)");
            }
            refusing_ = true;
        } else {
            refusing_ = false;
            if (clock_() - lastWrite_ >= kFrameFlushPeriod) FlushFrames();
        }
        return shown;
    }

    void Note(const std::string& text) {
        if (window_ == nullptr) return;
        FlushFrames();
        WriteLine("# " + text);
    }

    void OnReport(const win32::Report& report) override {
        if (report.hwnd != window_ || window_ == nullptr) return;
        replay::Command command;
        if (!ToCommand(report, &command)) return;
        FlushFrames();
        // A new scale is told before the size that comes with it.
        EmitDpi(report.hwnd);
        Emit(command);
    }

private:
    // The window's DPI, when it is not the one the script last said.
    void EmitDpi(HWND hwnd) {
        const UINT dpi = GetDpiForWindow(hwnd);
        if (dpi == 0 || dpi == dpi_) return;
        dpi_ = dpi;
        Emit(Make(replay::CommandKind::Dpi, static_cast<int>(std::min<UINT>(dpi, replay::kMaxDpi))));
    }

    void Emit(replay::Command command) {
        // The replay delivers a plain line at the first look at an empty
        // queue after the line before it; anything else says when it came.
        if (!lookStartedIdle_ || reportsThisLook_ > 0) {
            command.after = static_cast<int>(
                std::min<std::uint64_t>(looks_ - lastReportLook_, replay::kMaxLooks));
        }
        ++reportsThisLook_;
        lastReportLook_ = looks_;
        // A plain line is where a player may wait: the time since the last
        // one goes before it. A line with `after` comes when the queue says,
        // so its time stays with the next plain line.
        if (command.after < 0) WritePauses();
        WriteLine(replay::FormatCommand(command));
    }

    // The script command that makes the window layer receive `report` again.
    static bool ToCommand(const win32::Report& report, replay::Command* command) {
        using Kind = win32::Report::Kind;
        using replay::CommandKind;
        // Into what the script's lines may hold (replay_script/script.h): a
        // signed 16-bit word, as the message carries it.
        const int x = std::clamp(report.x, replay::kMinCoordinate, replay::kMaxCoordinate);
        const int y = std::clamp(report.y, replay::kMinCoordinate, replay::kMaxCoordinate);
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
                *command = Make(CommandKind::Wheel, std::clamp(report.delta, replay::kMinCoordinate,
                                                               replay::kMaxCoordinate));
                return true;
            case Kind::Resize:
                if (report.sizeType == SIZE_MINIMIZED) {
                    *command = Make(CommandKind::Size, 0, 0);
                } else {
                    // As reported, even a size the device refuses, so the
                    // replay refuses it too; beyond what WM_SIZE carries only.
                    *command = Make(CommandKind::Size,
                                    std::clamp(report.width, 0, replay::kMaxWindowSide),
                                    std::clamp(report.height, 0, replay::kMaxWindowSide));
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
        lastWrite_ = clock_();
    }

    // The whole milliseconds since the time already written, once there are
    // kPauseStepMs of them; what is left over counts toward the next.
    void WritePauses() {
        const auto unwritten =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - accounted_).count();
        if (unwritten < kPauseStepMs) return;
        accounted_ += std::chrono::milliseconds(unwritten);
        for (std::int64_t left = unwritten; left > 0; left -= replay::kMaxPauseMs) {
            WriteLine(replay::FormatCommand(Make(
                replay::CommandKind::Pause,
                static_cast<int>(std::min<std::int64_t>(left, replay::kMaxPauseMs)))));
        }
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
        WriteAll(line);
    }

    // False, with the reason on stderr, when `text` could not be written.
    bool WriteAll(std::string_view text) {
        std::string why;
        if (!sink_->Append(text, &why)) {
            Stop();
            std::fprintf(stderr, "quorvalene: the recording stopped: %s\n", why.c_str());
            return false;
        }
        written_ += text.size();
        return true;
    }

    void Stop() {
        stopped_ = true;
        outcome_->failed = true;
    }

    const std::unique_ptr<RecordingSink> sink_;
    RecordingOutcome* const outcome_;
    const std::size_t maxBytes_;
    const RecordingClock clock_;
    std::size_t written_ = 0;  // bytes in the file
    HWND window_ = nullptr;
    bool ended_ = false;    // the window is gone: nothing more to record
    bool stopped_ = false;  // a write failed or the size limit came
    bool refusing_ = false;  // the last frame was refused, and that is written
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;  // as the script has it so far
    std::uint64_t looks_ = 0;  // calls of PumpEvents while the window exists
    std::uint64_t lastReportLook_ = 0;
    bool lookStartedIdle_ = true;  // the queue was empty when this look began
    int reportsThisLook_ = 0;
    std::uint64_t frames_ = 0;  // presented, not yet written
    bool hiddenFrame_ = false;  // the display said it could not show the frame coming
    bool missedFrame_ = false;  // a frame was not handed on: send the next whole
    std::chrono::steady_clock::time_point lastWrite_;  // when frames were last written
    std::chrono::steady_clock::time_point accounted_;  // the session time the pauses written reach
};

}  // namespace

void RecordLostDisplay(win32::Backend& recorder, const std::string& reason) {
    if (auto* recording = dynamic_cast<RecordingBackend*>(&recorder)) recording->DisplayLost(reason);
}

void RecordNote(win32::Backend& recorder, const std::string& text) {
    if (auto* recording = dynamic_cast<RecordingBackend*>(&recorder)) recording->Note(text);
}

void FlushRecording(win32::Backend& recorder) {
    if (auto* recording = dynamic_cast<RecordingBackend*>(&recorder)) recording->Flush();
}

bool MemoryRecording::Append(std::string_view text, std::string* /*why*/) {
    text_ += text;
    return true;
}

std::unique_ptr<win32::Backend> RecordSession(std::unique_ptr<win32::Backend> inner,
                                              std::unique_ptr<RecordingSink> sink,
                                              RecordingOutcome* outcome, std::size_t maxBytes,
                                              RecordingClock clock) {
    return std::make_unique<RecordingBackend>(std::move(inner), std::move(sink), outcome, maxBytes,
                                              std::move(clock));
}

}  // namespace app
