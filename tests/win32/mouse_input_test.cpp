/*
 * Reports mouse moves, button changes and wheel turns to the window layer and checks the queued
 * messages they become. Each test makes a window, feeds it input through the headless helpers or
 * the win32::Notify calls, then empties the queue with TakeQueue and compares what it took.
 * Nothing here is dispatched, so the recording procedure plays no part in the checks. The held
 * buttons and the last pointer position are state that carries over from one report to the next,
 * which is why the order of the reports matters.
 */
#include "recording_window.h"

#include <climits>

namespace win32test {
namespace {

struct PointCase {
    int x, y;
    int packedX, packedY;  // what GET_X_LPARAM / GET_Y_LPARAM must give back
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << "(" << c.x << ", " << c.y << ")"; }

class MousePacking : public WindowTest, public ::testing::WithParamInterface<PointCase> {};

// Three different kinds of message carry the same point, so none can merge with another and one
// loop checks them together. A coordinate has 16 signed bits in lParam and is clamped to them, not
// cut off: 40000 must come back as 32767, where plain truncation would give -25536.
TEST_P(MousePacking, CoordinatesComeBackSignExtendedAndClamped) {
    const PointCase c = GetParam();
    HWND w = MakeWindow();
    headless::MouseMove(w, c.x, c.y);
    headless::RightDown(w, c.x, c.y);
    win32::NotifyMouseWheel(w, 120, c.x, c.y);
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 3u);
    for (const MSG& m : queued) {
        EXPECT_EQ(GET_X_LPARAM(m.lParam), c.packedX) << std::hex << m.message;
        EXPECT_EQ(GET_Y_LPARAM(m.lParam), c.packedY) << std::hex << m.message;
        // LPARAM is wider than 32 bits here. The point (-1, -1) packs to 0xFFFFFFFF and must stay
        // that value; sign extension to the full width would set the high bits.
        EXPECT_EQ(m.lParam & ~LPARAM{0xFFFFFFFF}, 0) << "only the low 32 bits are used";
    }
}

// The points lie on the limits of a signed 16-bit value and just past them: -32768 and 32767 pass
// unchanged, while 32768 and -32769 are already clamped.
INSTANTIATE_TEST_SUITE_P(Points, MousePacking,
                         ::testing::Values(PointCase{0, 0, 0, 0}, PointCase{319, 239, 319, 239},
                                           PointCase{-1, -1, -1, -1},
                                           PointCase{-5, 300, -5, 300},
                                           PointCase{-32768, 32767, -32768, 32767},
                                           PointCase{32768, -32769, 32767, -32768},
                                           PointCase{40000, -40000, 32767, -32768},
                                           PointCase{INT_MIN, INT_MAX, -32768, 32767}));

// Each step is a report and the MK_ flags its message must carry: the
// buttons held after the event.
struct Step {
    enum Kind { Move, LDown, LUp, RDown, RUp, MDown, MUp } kind;
    UINT message;
    WPARAM flags;
};

// A release carries the flags of the buttons still down, without its own: LUp with three buttons
// held must report MK_RBUTTON | MK_MBUTTON.
TEST_F(WindowTest, ButtonMessagesAndKeyFlagsFollowTheButtonsHeld) {
    HWND w = MakeWindow();
    const Step steps[] = {
        {Step::Move, WM_MOUSEMOVE, 0},
        {Step::LDown, WM_LBUTTONDOWN, MK_LBUTTON},
        {Step::Move, WM_MOUSEMOVE, MK_LBUTTON},
        {Step::RDown, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON},
        {Step::MDown, WM_MBUTTONDOWN, MK_LBUTTON | MK_RBUTTON | MK_MBUTTON},
        {Step::LUp, WM_LBUTTONUP, MK_RBUTTON | MK_MBUTTON},
        {Step::MUp, WM_MBUTTONUP, MK_RBUTTON},
        {Step::Move, WM_MOUSEMOVE, MK_RBUTTON},
        {Step::RUp, WM_RBUTTONUP, 0},
        {Step::Move, WM_MOUSEMOVE, 0},
    };
    int i = 0;
    for (const Step& s : steps) {
        // A new point for each step, (10, 20) up to (19, 29), shows that lParam comes from this
        // report and not from an earlier one. Since i is raised before the checks, failures count
        // steps from 1.
        const int x = 10 + i, y = 20 + i;
        ++i;
        switch (s.kind) {
            case Step::Move: headless::MouseMove(w, x, y); break;
            case Step::LDown: headless::LeftDown(w, x, y); break;
            case Step::LUp: headless::LeftUp(w, x, y); break;
            case Step::RDown: headless::RightDown(w, x, y); break;
            case Step::RUp: headless::RightUp(w, x, y); break;
            case Step::MDown: win32::NotifyMouseButton(w, 2, true, x, y); break;
            case Step::MUp: win32::NotifyMouseButton(w, 2, false, x, y); break;
        }
        // Emptying the queue after each report ties exactly one message to one step.
        const std::vector<MSG> queued = TakeQueue();
        ASSERT_EQ(queued.size(), 1u) << "step " << i;
        EXPECT_EQ(queued[0].message, s.message) << "step " << i;
        EXPECT_EQ(queued[0].wParam, s.flags) << "step " << i;
        EXPECT_EQ(queued[0].hwnd, w);
        EXPECT_EQ(queued[0].lParam, MAKELPARAM(x, y)) << "step " << i;
    }
}

TEST_F(WindowTest, UnknownButtonsAreIgnored) {
    HWND w = MakeWindow();
    // Button 2 is the middle one, so 3 is the first number past it. The move that follows would
    // show a flag wrongly set by these presses.
    for (int button : {-1, 3, 99}) win32::NotifyMouseButton(w, button, true, 1, 1);
    EXPECT_TRUE(TakeQueue().empty());
    headless::MouseMove(w, 1, 1);
    EXPECT_EQ(TakeQueue().at(0).wParam, 0u) << "no flag was left set";
}

struct WheelCase {
    int delta;
    short reported;
};

void PrintTo(const WheelCase& c, std::ostream* os) { *os << "delta " << c.delta; }

class WheelDelta : public WindowTest, public ::testing::WithParamInterface<WheelCase> {};

// The wheel report has no position of its own, so the move to (100, 50) supplies it. The right
// button is held to make the low word nonzero, which shows that delta and flags do not run into
// each other.
TEST_P(WheelDelta, SitsInTheHighWordWithFlagsInTheLow) {
    HWND w = MakeWindow();
    headless::MouseMove(w, 100, 50);
    headless::RightDown(w, 100, 50);
    // Drops the move and the press, leaving the wheel message alone in the queue.
    TakeQueue();
    headless::Wheel(w, GetParam().delta);
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].message, static_cast<UINT>(WM_MOUSEWHEEL));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(queued[0].wParam), GetParam().reported);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(queued[0].wParam), MK_RBUTTON);
    EXPECT_EQ(GET_X_LPARAM(queued[0].lParam), 100) << "where the mouse last was";
    EXPECT_EQ(GET_Y_LPARAM(queued[0].lParam), 50);
}

// Clamping keeps the direction of a huge turn: 40000 cut to 16 bits would read as -25536, a turn
// the other way.
INSTANTIATE_TEST_SUITE_P(Deltas, WheelDelta,
                         ::testing::Values(WheelCase{120, 120}, WheelCase{-120, -120},
                                           WheelCase{240, 240}, WheelCase{-360, -360},
                                           WheelCase{1, 1}, WheelCase{40000, 32767},
                                           WheelCase{-40000, -32768},
                                           WheelCase{INT_MIN, -32768}));

// Both lParam and pt must be brought up to date when a waiting move is overwritten; the last
// report, i = 99, gives (99, 198).
TEST_F(WindowTest, ConsecutiveMovesCollapseIntoTheNewest) {
    HWND w = MakeWindow();
    for (int i = 0; i < 100; ++i) headless::MouseMove(w, i, 2 * i);
    std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].lParam, MAKELPARAM(99, 198));
    EXPECT_EQ(queued[0].pt.x, 99);
}

// Six reports leave five messages. Just (4, 4) is overwritten, by (5, 5), because those two are
// neighbours for the same window; the press keeps (1, 1) apart from (2, 2), and the move for b
// keeps (2, 2) apart from (4, 4).
TEST_F(WindowTest, MovesAroundOtherMessagesStaySeparate) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    headless::MouseMove(a, 1, 1);
    headless::LeftDown(a, 1, 1);
    headless::MouseMove(a, 2, 2);
    headless::MouseMove(b, 3, 3);
    headless::MouseMove(a, 4, 4);
    headless::MouseMove(a, 5, 5);
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 5u);
    const UINT expected[] = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSEMOVE};
    const HWND owners[] = {a, a, a, b, a};
    const LPARAM where[] = {MAKELPARAM(1, 1), MAKELPARAM(1, 1), MAKELPARAM(2, 2), MAKELPARAM(3, 3),
                            MAKELPARAM(5, 5)};
    for (std::size_t i = 0; i < queued.size(); ++i) {
        EXPECT_EQ(queued[i].message, expected[i]) << i;
        EXPECT_EQ(queued[i].hwnd, owners[i]) << i;
        EXPECT_EQ(queued[i].lParam, where[i]) << i;
    }
}

// Once a move has left the queue there is nothing to merge with, so the next one must be queued as
// a new message.
TEST_F(WindowTest, ADispatchedMoveIsNotRewrittenByTheNextOne) {
    HWND w = MakeWindow();
    headless::MouseMove(w, 1, 1);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    headless::MouseMove(w, 2, 2);
    EXPECT_EQ(m.lParam, MAKELPARAM(1, 1));
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].lParam, MAKELPARAM(2, 2));
}

}  // namespace
}  // namespace win32test
