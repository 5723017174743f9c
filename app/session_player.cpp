#include "session_player.h"

#include <algorithm>
#include <utility>

namespace app {

SessionPlayer::SessionPlayer(std::unique_ptr<win32::Backend> inner, std::vector<replay::Command> script,
                             PlayerHost* host)
    : ForwardingBackend(std::move(inner)), hasScript_(!script.empty()), stepper_(std::move(script)),
      host_(host) {}

bool SessionPlayer::CreateNativeWindow(HWND hwnd, const char* title, int clientWidth, int clientHeight) {
    if (!Inner().CreateNativeWindow(hwnd, title, clientWidth, clientHeight)) return false;
    if (hwnd_ == nullptr && !started_) {
        hwnd_ = hwnd;  // the program's one window
        started_ = true;
        if (!hasScript_) return true;
        playing_ = true;
        host_->Playing(true);
        // A script starts in the window the program opens, as a replay does.
        host_->WindowSize(clientWidth, clientHeight);
    }
    return true;
}

void SessionPlayer::DestroyNativeWindow(HWND hwnd) {
    if (hwnd == hwnd_ && hwnd_ != nullptr) {
        hwnd_ = nullptr;
        if (playing_) {
            playing_ = false;
            host_->Playing(false);
        }
    }
    Inner().DestroyNativeWindow(hwnd);
}

bool SessionPlayer::NativeWindowVisible(HWND hwnd) {
    // Every frame counts while the script plays, as in a replay.
    if (playing_ && hwnd == hwnd_) return true;
    return Inner().NativeWindowVisible(hwnd);
}

bool SessionPlayer::Closing() {
    if (closing_) return true;
    if (!closeAsked_ || hwnd_ == nullptr) return false;
    closing_ = true;
    win32::NotifyCloseRequest(hwnd_);
    return true;
}

void SessionPlayer::PumpEvents(int timeoutMs) {
    host_->Look();
    if (Closing()) return;
    if (!playing_ || hwnd_ == nullptr) {
        Inner().PumpEvents(timeoutMs);
        return;
    }
    Step();
}

bool SessionPlayer::WaitUntil(std::int64_t dueMs) {
    for (;;) {
        const std::int64_t elapsed = host_->NowMs() - startMs_;
        if (elapsed >= dueMs) return true;
        // In steps of at most an hour: a long script's time passes an int's.
        host_->Rest(static_cast<int>(std::min<std::int64_t>(dueMs - elapsed, replay::kMaxPauseMs)));
        host_->Look();
        if (Closing()) return false;
    }
}

void SessionPlayer::Step() {
    if (!clockStarted_) {
        clockStarted_ = true;
        startMs_ = host_->NowMs();  // the session's time starts at its first look
    }
    stepper_.Look();
    for (;;) {
        const replay::ScriptStepper::Step step = stepper_.Next(win32::MessageWaiting());
        using Kind = replay::ScriptStepper::StepKind;
        if (step.kind == Kind::Idle) return;  // the loop handles what was delivered
        if (step.kind == Kind::End) {
            HandBack();
            return;
        }
        // A command that came on its own waits for its time; one written
        // `after` comes when the queue says, as it did live.
        if (step.command->after < 0 && !WaitUntil(step.dueMs)) return;
        if (step.kind == Kind::FramePass) {
            host_->WakeSoon();  // nothing delivered: the loop draws a frame at once
            return;
        }
        const replay::Command& command = *step.command;
        // shot, state and GIFs only look, into files the page has none of.
        if (!replay::IsInput(command.kind)) continue;
        input_.Deliver(Inner(), hwnd_, command);
        if (command.kind == replay::CommandKind::Size && command.a > 0) {
            host_->WindowSize(command.a, command.b);
        }
    }
}

void SessionPlayer::HandBack() {
    playing_ = false;
    finished_ = true;
    host_->Playing(false);
    // The script's pointer is gone: a drag it left going ends.
    if (GetCapture() == hwnd_) {
        Inner().SetNativeCapture(hwnd_, false);
        win32::NotifyCaptureLost(hwnd_);
    }
    int width = 0, height = 0, clientWidth = 0, clientHeight = 0;
    bool hidden = false;
    if (host_->OwnSize(&width, &height, &hidden) && win32::ClientSize(hwnd_, &clientWidth, &clientHeight)) {
        if (hidden) {
            if (clientWidth != 0 || clientHeight != 0) win32::NotifyResize(hwnd_, SIZE_MINIMIZED, 0, 0);
        } else if (width > 0 && height > 0 && (width != clientWidth || height != clientHeight)) {
            win32::NotifyResize(hwnd_, SIZE_RESTORED, width, height);
        }
    }
}

}  // namespace app
