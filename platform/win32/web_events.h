// The records the page's half of the browser backend queues for PumpEvents:
// a kind, then up to four numbers. This file is the one list of kinds and of
// the numbers both halves use: the build turns it into the page's table
// QvEvent (web_events.cmake: each kind, and each `constexpr int kName = N;`
// as Name), so the two halves cannot disagree about a number.
#pragma once

namespace web {

enum EventKind : int {
    kMove = 1,        // x, y
    kButton = 2,      // button (0 left, 1 right, 2 middle), down, x, y
    kWheel = 3,       // delta (+-120), x, y
    kResize = 4,      // width, height
    kMinimize = 5,    // -
    kRestore = 6,     // width, height
    kCaptureLost = 7  // -
};
constexpr int kRecordInts = 5;
// The wheel delta of one notch (WHEEL_DELTA), which the page's wheel,
// pinch and + and - keys send.
constexpr int kWheelDelta = 120;

}  // namespace web
