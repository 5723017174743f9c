// A script's input commands reported to the window layer, as a backend
// reports real input (through Notify*, from its PumpEvents), so every event
// takes the program's own route. Shared by the headless replay tool and the
// page's player.
#pragma once

#include "script.h"

#include <win32_backend.h>

namespace replay {

class InputDelivery {
public:
    // Reports `command` (an input command; anything else is ignored) for
    // `hwnd`. `display` is the backend beneath: a capture loss is its first.
    void Deliver(win32::Backend& display, HWND hwnd, const Command& command);

private:
    // Where the pointer is: a wheel notch arrives there.
    int mouseX_ = 0;
    int mouseY_ = 0;
};

}  // namespace replay
