// When each command of a parsed script runs, look by look: the one pacing
// rule of a replay, shared by the headless replay tool and the page's
// player, so a script plays to the same frames in both.
//
// A look is one call of the backend's PumpEvents. A plain command runs at
// the first look at which the program has handled everything before it (the
// queue is empty); one written `after N` runs N looks after the command
// before it, ready or not. `frame N` is N looks in which nothing is
// delivered, so the loop draws a frame in each. `pause MS` delivers nothing
// and takes no look: it only says how much later than the commands before
// it the next one came, for a player that keeps the session's time.
#pragma once

#include "script.h"

#include <cstdint>
#include <vector>

namespace replay {

class ScriptStepper {
public:
    explicit ScriptStepper(std::vector<Command> commands);

    enum class StepKind {
        Idle,       // nothing more in this look: the loop handles its messages
        FramePass,  // nothing delivered in this look: the loop draws a frame
        Command,    // run `command`, then ask again in the same look
        End,        // every command ran and the program has handled them
    };
    struct Step {
        StepKind kind = StepKind::Idle;
        const replay::Command* command = nullptr;  // FramePass and Command
        // Milliseconds into the session at which the command came: the sum
        // of the pauses before it.
        std::int64_t dueMs = 0;
    };

    // A new look at the queue; then Next until it answers anything but
    // Command.
    void Look();
    // What to do next in this look; `queueBusy`: messages wait in the queue.
    Step Next(bool queueBusy);

    // Frame passes run so far, and in all.
    std::uint64_t framesDone() const { return framesDone_; }
    std::uint64_t totalFrames() const { return totalFrames_; }
    // The line of the command running or run last (0 before the first).
    int currentLine() const;
    // The line of the first command that has not run (0 when all have).
    int pendingLine() const;

private:
    bool Due(const replay::Command& command, bool queueBusy) const;

    std::vector<replay::Command> commands_;
    std::size_t next_ = 0;
    std::size_t current_ = 0;     // index + 1 of the command run last (0: none)
    int framesLeft_ = 0;          // passes still to run for the frame command run last
    bool lookOver_ = false;       // this look has had its frame pass or its wait
    std::uint64_t looks_ = 0;     // calls of Look so far
    std::uint64_t lastLook_ = 0;  // the look the last command or frame ran in
    std::int64_t dueMs_ = 0;
    std::uint64_t framesDone_ = 0;
    std::uint64_t totalFrames_ = 0;
};

}  // namespace replay
