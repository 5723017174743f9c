/*
 * Checks who holds the mouse capture and which window hears of a change. SetCapture,
 * ReleaseCapture and DestroyWindow send WM_CAPTURECHANGED at once, so it is in the journal before
 * the call returns, while a loss imposed by the system is posted and waits in the queue. Tests
 * clear the journal after set-up to keep creation messages out of the count. GetCapture and the
 * native capture flag are checked together, as the two must move as one.
 */
#include "recording_window.h"

#include <gmock/gmock.h>

namespace win32test {
namespace {

using ::testing::ElementsAre;

TEST_F(WindowTest, SetCaptureReturnsThePreviousHolder) {
    HWND w = MakeWindow();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(SetCapture(w), nullptr);
    EXPECT_EQ(GetCapture(), w);
    EXPECT_TRUE(headless::NativeCaptured(w));
    EXPECT_EQ(SetCapture(w), w) << "taking it again changes nothing";
    EXPECT_TRUE(Sent(WM_CAPTURECHANGED).empty());
}

TEST_F(WindowTest, TakingCaptureTellsTheLoser) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    SetCapture(a);
    Journal().clear();
    EXPECT_EQ(SetCapture(b), a);
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].hwnd, a);
    EXPECT_EQ(Journal()[0].msg, static_cast<UINT>(WM_CAPTURECHANGED));
    // lParam names the window that gains the capture, here b. A plain release has no successor and
    // sends 0.
    EXPECT_EQ(Journal()[0].lParam, reinterpret_cast<LPARAM>(b));
    EXPECT_FALSE(headless::NativeCaptured(a));
    EXPECT_TRUE(headless::NativeCaptured(b));
    EXPECT_EQ(GetCapture(), b);
}

TEST_F(WindowTest, ReleaseCaptureTellsTheHolder) {
    HWND w = MakeWindow();
    EXPECT_TRUE(ReleaseCapture()) << "fine with nothing captured";
    EXPECT_TRUE(Journal().size() == 2u) << "only the creation messages so far";
    SetCapture(w);
    Journal().clear();
    EXPECT_TRUE(ReleaseCapture());
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].msg, static_cast<UINT>(WM_CAPTURECHANGED));
    EXPECT_EQ(Journal()[0].lParam, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(headless::NativeCaptured(w));
    EXPECT_TRUE(TakeQueue().empty());
}

TEST_F(WindowTest, CaptureTakenByTheSystemArrivesThroughTheQueue) {
    HWND w = MakeWindow();
    SetCapture(w);
    Journal().clear();
    headless::LoseCapture(w);
    // The capture is gone as soon as the system takes it, before the window has handled the posted
    // message.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(headless::NativeCaptured(w));
    EXPECT_TRUE(Journal().empty()) << "posted, not sent";
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].hwnd, w);
    EXPECT_EQ(queued[0].message, static_cast<UINT>(WM_CAPTURECHANGED));
    EXPECT_EQ(queued[0].lParam, 0);
}

TEST_F(WindowTest, LosingCaptureThatWasNotHeldSaysNothing) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    // The first call finds no holder at all, the second finds b. Neither may queue a message for a
    // or take the capture from b.
    headless::LoseCapture(a);
    SetCapture(b);
    headless::LoseCapture(a);
    EXPECT_TRUE(TakeQueue().empty());
    EXPECT_EQ(GetCapture(), b);
}

TEST_F(WindowTest, DestroyingTheHolderReleasesCaptureFirst) {
    HWND w = MakeWindow();
    SetCapture(w);
    Journal().clear();
    ASSERT_TRUE(DestroyWindow(w));
    // The loss comes first, while the window can still end a drag in answer to it.
    EXPECT_THAT(MessagesFor(w), ElementsAre(WM_CAPTURECHANGED, WM_DESTROY, WM_NCDESTROY));
    EXPECT_EQ(GetCapture(), nullptr);
}

// The scene's drag: right button down captures, up releases, and a capture
// change ends the drag, which releases (again) from inside the message.
TEST_F(WindowTest, ReleasingFromInsideCaptureChangedDoesNotRecurse) {
    HWND w = MakeWindow();
    int changes = 0;
    CurrentHook() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        switch (msg) {
            case WM_RBUTTONDOWN: SetCapture(hwnd); return 0;
            case WM_RBUTTONUP: ReleaseCapture(); return 0;
            case WM_CAPTURECHANGED:
                ++changes;
                // The capture is already dropped when this message arrives, so the inner call
                // finds no holder and sends nothing. That keeps changes at 1 instead of recursing.
                ReleaseCapture();
                return 0;
            default: return std::nullopt;
        }
    };
    headless::RightDown(w, 5, 5);
    DispatchAll();
    EXPECT_EQ(GetCapture(), w);
    headless::RightUp(w, 5, 5);
    DispatchAll();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(changes, 1);
}

TEST_F(WindowTest, TakingCaptureBackFromInsideCaptureChangedSettles) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    SetCapture(a);
    CurrentHook() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_CAPTURECHANGED && hwnd == a) {
            // Runs inside SetCapture(b): b has become the holder and a is being told. Taking it
            // back sends b a change, which the hook ignores, and both calls return. If the outer
            // call recorded b only after sending, it would overwrite this and b would win.
            SetCapture(a);
            return 0;
        }
        return std::nullopt;
    };
    SetCapture(b);
    EXPECT_EQ(GetCapture(), a) << "the last SetCapture wins";
    EXPECT_TRUE(headless::NativeCaptured(a));
    EXPECT_FALSE(headless::NativeCaptured(b));
}

}  // namespace
}  // namespace win32test
