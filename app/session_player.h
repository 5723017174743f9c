// Plays a replay script to the program in real time, in place of the
// display's own input: the page's "play a session". The same rule of when
// each command runs as the headless replay (replay::ScriptStepper) and the
// same delivery (replay::InputDelivery), so the frames are the replay's;
// only the clock differs: a command after `pause` lines waits, inside the
// look it runs in, until the session's time has come, so the loop draws no
// frame the replay would not.
//
// While it plays, the display's own input is not taken (the host drops it)
// and every frame counts, as in a replay. At the end the window is handed
// back: a capture the script left is lost, and the window takes the host's
// own size again if the script left it another. Without a script it only
// hands everything on.
#pragma once

#include <forwarding_backend.h>
#include <input_delivery.h>
#include <script.h>
#include <script_stepper.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace app {

// What the player needs from the program around it (the page).
class PlayerHost {
public:
    virtual ~PlayerHost() = default;
    // A steady clock, in milliseconds.
    virtual std::int64_t NowMs() = 0;
    // Keeps the program resting for `ms` (it may end sooner, when the host
    // has business of its own: Look is called after it).
    virtual void Rest(int ms) = 0;
    // Called at every look at the queue and after every rest: the host's own
    // requests (saving, another script) are handled here.
    virtual void Look() {}
    // Frames are to be drawn: the loop's next wait for an event must end at
    // once.
    virtual void WakeSoon() {}
    // The script gave the window this client size: the host's window takes it.
    virtual void WindowSize(int /*width*/, int /*height*/) {}
    // Playing starts or ends: the host holds back its own input meanwhile.
    virtual void Playing(bool /*on*/) {}
    // The window's own client size and whether it is hidden now; false when
    // the host cannot tell.
    virtual bool OwnSize(int* /*width*/, int* /*height*/, bool* /*hidden*/) { return false; }
};

class SessionPlayer final : public win32::ForwardingBackend {
public:
    // `host` outlives the player.
    SessionPlayer(std::unique_ptr<win32::Backend> inner, std::vector<replay::Command> script,
                  PlayerHost* host);

    bool CreateNativeWindow(HWND hwnd, const char* title, int clientWidth, int clientHeight) override;
    void DestroyNativeWindow(HWND hwnd) override;
    void PumpEvents(int timeoutMs) override;
    bool NativeWindowVisible(HWND hwnd) override;

    bool playing() const { return playing_; }
    // Every command of the script ran.
    bool finished() const { return finished_; }
    // Closes the program's window at the next look, as its close button
    // would (the page starts the program afresh to play another script).
    void Close() { closeAsked_ = true; }

private:
    void Step();
    // Rests until `dueMs` into the session; false when the window is to close.
    bool WaitUntil(std::int64_t dueMs);
    void HandBack();
    bool Closing();

    const bool hasScript_;
    replay::ScriptStepper stepper_;
    replay::InputDelivery input_;
    PlayerHost* const host_;
    HWND hwnd_ = nullptr;
    bool playing_ = false;
    bool started_ = false;
    bool finished_ = false;
    bool closeAsked_ = false;
    bool closing_ = false;
    bool clockStarted_ = false;
    std::int64_t startMs_ = 0;
};

}  // namespace app
