// The script's user. A window backend wrapped around a headless one: the
// window layer asks it for events (PumpEvents, from PeekMessageA and
// GetMessageA) and it answers with the script's input, reported through the
// window layer's Notify* functions exactly as a real backend reports real
// input, so every event takes the program's own route: the queue, the loop,
// DispatchMessageA, the window procedure. It never touches the program
// directly; `shot` and `state` only look (`state` at the CMainFrame the
// run holds).
//
// Pacing: a command runs only when the queue is empty, so everything before
// it has been handled. A pass of PumpEvents that delivers nothing lets the
// loop draw a frame; `frame N` is N such passes, which with a device are N
// presents. Without one (a size it could not make) nothing is presented and
// the passes still run out, so a script always ends. A command written
// `after N` runs in the Nth call of PumpEvents (a look at the queue) after
// the one its predecessor ran in, ready or not: a recording says so for
// events that reached the window layer together or while messages were
// still waiting, so the queue merges them as it did in the live session.
#pragma once

#include "file_place.h"
#include "gif_recorder.h"
#include "progress.h"

#include <forwarding_backend.h>
#include <script.h>
#include <win32_backend.h>

class CMainFrame;

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace replay {

struct RunOptions {
    std::string outDir = ".";  // where shot and gif-start names point into
    std::FILE* log = nullptr;  // state lines as JSON; null: state prints nothing
    std::string shotLast;      // PNG of the last presented frame (empty: none)
    std::string gifAll;        // GIF of every presented frame (empty: none)
    std::uint64_t maxBytes = 0;     // the run stops once its files pass this (0: no cap)
    std::FILE* progress = nullptr;  // a progress line (a terminal); null: none
};

// Hundredths of a second per frame in the --gif-all GIF: a display's 60 Hz
// is as near as GIF delays and viewers allow.
inline constexpr int kGifAllDelay = 2;

struct RunFailure {
    int line = 0;
    std::string reason;
};

// Everything it does not override goes to `inner` as it is.
class ReplayBackend final : public win32::ForwardingBackend {
public:
    // `program` is the CMainFrame the run drives; `state` reads it.
    ReplayBackend(std::unique_ptr<win32::Backend> inner, std::vector<Command> commands,
                  RunOptions options, const CMainFrame& program);
    ~ReplayBackend() override;

    const char* Name() const override { return "replay"; }
    bool CreateNativeWindow(HWND hwnd, const char* title, int clientWidth, int clientHeight) override;
    void DestroyNativeWindow(HWND hwnd) override;
    void PumpEvents(int timeoutMs) override;
    bool CanWaitForEvents() const override { return false; }
    bool Present(HWND hwnd, const win32::FrameImage& frame) override;
    win32::PresentPacing Pacing() const override { return win32::PresentPacing::None; }

    // Every command ran (the script reached its end without a failure).
    bool finished() const { return finished_; }
    bool failed() const { return failed_; }
    const RunFailure& failure() const { return failure_; }
    std::uint64_t presents() const { return presents_; }
    // The run stopped at RunOptions::maxBytes.
    bool capped() const { return capped_; }
    // Writes the whole-run outputs (--shot-last, --gif-all) once the program
    // is done; false (and failure()) when one cannot be written.
    bool FinishOutputs();
    // The line of the command running or run last (0 before the first).
    int currentLine() const;
    // The line of the first command that has not run (0 when all have).
    int pendingLine() const;

private:
    void Step();
    // Whether `command` may run in this look.
    bool Due(const Command& command) const;
    // Runs one command; false when it failed (the run is then over).
    bool Run(const Command& command);
    void Deliver(const Command& command);
    bool Shot(const Command& command);
    bool State(const Command& command);
    bool QueueBusy() const;
    void Fail(int line, std::string reason);
    void Close();
    bool OutPlace(const std::string& name, FilePlace* place, std::string* error) const;
    // The bytes of every file written or being written; false (the run is
    // then over) once they pass the cap.
    bool WithinCap(int line);
    std::uint64_t BytesWritten() const;

    std::vector<Command> commands_;
    const CMainFrame& program_;
    RunOptions options_;
    std::size_t next_ = 0;
    int framesLeft_ = 0;
    std::uint64_t looks_ = 0;     // calls of PumpEvents so far
    std::uint64_t lastLook_ = 0;  // the look the last command or frame ran in
    HWND hwnd_ = nullptr;
    int mouseX_ = 0;
    int mouseY_ = 0;
    bool closing_ = false;
    bool finished_ = false;
    bool failed_ = false;
    RunFailure failure_;
    std::uint64_t presents_ = 0;
    win32::FrameImage last_;
    GifRecorder gif_;
    GifRecorder gifAll_;
    int gifAllWidth_ = 0;  // the size of its first frame
    int gifAllHeight_ = 0;
    int gifLine_ = 0;
    std::uint64_t bytesDone_ = 0;   // files already complete
    std::uint64_t framesDone_ = 0;  // frame passes run
    bool capped_ = false;
    Progress progress_;
};

}  // namespace replay
