// The op numbers of the harnesses that read their input as a run of steps:
// each step starts with one byte, taken modulo the op count, that says what
// the step does. fuzz/make_seeds.py reads these enums to write its seeds, so
// keep its form: one `Name = number,` a line, the count last.
#pragma once

#include "fuzz_bytes.h"

#include <algorithm>

namespace qvfuzz {

// RunMessageStream.
enum class MessageOp : unsigned {
    Send = 0,         // a message straight to the window procedure
    Post = 1,         // a message through the queue
    Move = 2,         // the headless backend's reports...
    Button = 3,
    Wheel = 4,
    Resize = 5,
    LoseCapture = 6,
    Close = 7,
    Show = 8,         // ShowWindow
    Pump = 9,         // one pass of the program's loop
    Click = 10,       // a click near the square, checked
    Drag = 11,        // a right-button drag
    Frame = 12,       // a pass whose presented frame is checked
    Count = 14,       // every number from Frame up is a frame: the commonest step
};

// RunDevice.
enum class DeviceOp : unsigned {
    SetTransform = 0,
    SetRenderState = 1,
    SetViewport = 2,
    SetFvf = 3,
    CreateVertexBuffer = 4,
    Lock = 5,
    SetStreamSource = 6,
    DrawPrimitive = 7,
    Clear = 8,
    BeginScene = 9,
    EndScene = 10,
    Present = 11,
    Reset = 12,
    ReleaseBuffer = 13,
    NullOutputs = 14,  // the readers given null outputs
    Count = 15,
};

// The op a step's first byte names.
inline MessageOp NextMessageOp(Bytes& in) {
    const unsigned n = in.Below(static_cast<unsigned>(MessageOp::Count));
    return static_cast<MessageOp>(std::min(n, static_cast<unsigned>(MessageOp::Frame)));
}

inline DeviceOp NextDeviceOp(Bytes& in) {
    return static_cast<DeviceOp>(in.Below(static_cast<unsigned>(DeviceOp::Count)));
}

}  // namespace qvfuzz
