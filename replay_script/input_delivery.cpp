/*
 * Turns each input command of a replay script into the matching Notify call on the window layer.
 * The pointer position is the one thing kept between calls: move and button commands update it,
 * and a later wheel command, which carries just a delta, is reported there. One object therefore
 * has to see a script's commands in their order.
 */
#include "input_delivery.h"

#include <window_dpi.h>

namespace replay {

void InputDelivery::Deliver(win32::Backend& display, HWND hwnd, const Command& c) {
    switch (c.kind) {
        case CommandKind::Size:
            // Both must be 0 to minimise: `size 0 300` is reported as a restored window of zero
            // width.
            if (c.a == 0 && c.b == 0) {
                win32::NotifyResize(hwnd, SIZE_MINIMIZED, 0, 0);
            } else {
                win32::NotifyResize(hwnd, SIZE_RESTORED, c.a, c.b);
            }
            break;
        case CommandKind::Move:
            mouseX_ = c.a;
            mouseY_ = c.b;
            win32::NotifyMouseMove(hwnd, c.a, c.b);
            break;
        case CommandKind::LeftDown:
        case CommandKind::LeftUp:
        case CommandKind::RightDown:
        case CommandKind::RightUp:
        case CommandKind::MiddleDown:
        case CommandKind::MiddleUp: {
            const bool left = c.kind == CommandKind::LeftDown || c.kind == CommandKind::LeftUp;
            const bool right = c.kind == CommandKind::RightDown || c.kind == CommandKind::RightUp;
            // `rup 10 20` becomes button 1 with `down` false at 10, 20; what is neither left nor
            // right is the middle button, 2.
            const int button = left ? 0 : right ? 1 : 2;
            const bool down = c.kind == CommandKind::LeftDown || c.kind == CommandKind::RightDown ||
                              c.kind == CommandKind::MiddleDown;
            mouseX_ = c.a;
            mouseY_ = c.b;
            win32::NotifyMouseButton(hwnd, button, down, c.a, c.b);
            break;
        }
        case CommandKind::Wheel:
            win32::NotifyMouseWheel(hwnd, c.a, mouseX_, mouseY_);  // where the pointer is
            break;
        case CommandKind::CaptureLost:
            display.SetNativeCapture(hwnd, false);  // the native side lost it first
            win32::NotifyCaptureLost(hwnd);
            break;
        case CommandKind::Dpi:
            win32::NotifyDpi(hwnd, static_cast<UINT>(c.a));
            break;
        default:
            break;
    }
}

}  // namespace replay
