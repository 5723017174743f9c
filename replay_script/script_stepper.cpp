/*
 * Hands out a parsed script one step at a time. The caller opens a look with Look, then calls
 * Next, asking about the queue anew, until the answer is not Command. lookOver_ ends the look, and
 * Next answers Idle until the next Look. Steps point into commands_, which must not change while
 * they are in use.
 */
#include "script_stepper.h"

#include <utility>

namespace replay {

ScriptStepper::ScriptStepper(std::vector<Command> commands) : commands_(std::move(commands)) {
    for (const Command& command : commands_) {
        if (command.kind == CommandKind::Frame) totalFrames_ += static_cast<std::uint64_t>(command.a);
    }
}

void ScriptStepper::Look() {
    ++looks_;
    lookOver_ = false;
}

bool ScriptStepper::Due(const Command& command, bool queueBusy) const {
    // With lastLook_ at 5, `after 2` is due from look 7 on, and `after 0` at once.
    if (command.after >= 0) return looks_ >= lastLook_ + static_cast<std::uint64_t>(command.after);
    return !queueBusy;
}

ScriptStepper::Step ScriptStepper::Next(bool queueBusy) {
    if (lookOver_) return {};
    // Whatever was delivered is handled first, so each command sees the
    // program after everything before it, except a command written with
    // `after`, which arrives its number of looks after the one before it.
    if (framesLeft_ > 0) {
        lookOver_ = true;
        if (queueBusy) return {};
        --framesLeft_;
        ++framesDone_;
        // Each pass counts, so `after 1` behind `frame 3` is measured from the third pass.
        lastLook_ = looks_;
        return {StepKind::FramePass, &commands_[current_ - 1], dueMs_};
    }
    while (next_ < commands_.size()) {
        const Command& command = commands_[next_];
        if (command.kind == CommandKind::Pause) {
            dueMs_ += command.a;
            ++next_;
            continue;
        }
        if (!Due(command, queueBusy)) {
            lookOver_ = true;
            return {};
        }
        // Now one past this command's index, which leaves 0 free to mean that none has run.
        current_ = ++next_;
        lastLook_ = looks_;
        if (command.kind == CommandKind::Frame) {
            // This look is the first pass: `frame 3` leaves 2 for later looks.
            framesLeft_ = command.a - 1;
            ++framesDone_;
            lookOver_ = true;
            return {StepKind::FramePass, &command, dueMs_};
        }
        return {StepKind::Command, &command, dueMs_};
    }
    lookOver_ = true;
    if (queueBusy) return {};
    return {StepKind::End, nullptr, dueMs_};
}

int ScriptStepper::currentLine() const { return current_ == 0 ? 0 : commands_[current_ - 1].line; }

int ScriptStepper::pendingLine() const {
    for (std::size_t i = next_; i < commands_.size(); ++i) {
        if (commands_[i].kind != CommandKind::Pause) return commands_[i].line;
    }
    return 0;
}

}  // namespace replay
