// A pointer for tests on a headless compositor, which has no input device of
// its own: a virtual pointer (the wlroots virtual-pointer protocol, which
// sway offers) that moves to points of the output layout and presses
// buttons, as a mouse would.
#pragma once

#include <string>

struct wl_display;
struct wl_proxy;

namespace e2e {

class VirtualPointer {
public:
    // Connects to the compositor's socket (an absolute path) and makes the
    // pointer; `layoutWidth` x `layoutHeight` is the layout in logical
    // points. On failure Error() says why.
    VirtualPointer(const std::string& socketPath, int layoutWidth, int layoutHeight);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    const std::string& Error() const { return error_; }

    // To logical point (x, y) of the layout.
    bool MoveTo(int x, int y);
    // button: 1 left, 3 right (the X numbers).
    bool Button(int button, bool down);
    // A vertical scroll of `points` (positive: down, toward the user): from
    // a finger on a touchpad, or a wheel's notches (`notches` != 0).
    bool Scroll(double points, int notches = 0);

private:
    bool Flush();

    wl_display* display_ = nullptr;
    wl_proxy* seat_ = nullptr;
    wl_proxy* manager_ = nullptr;
    wl_proxy* pointer_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    unsigned time_ = 0;
    std::string error_;
};

}  // namespace e2e
