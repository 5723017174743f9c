/*
 * Reports new client sizes to the window layer and checks two results: the size the layer stores,
 * read through win32::ClientSize or GetClientRect, and the WM_SIZE message left in the queue. A
 * WM_SIZE that is still waiting is rewritten by later resizes of the same window, while one
 * already taken is followed by a fresh message. Sizes are clamped and unknown size types replaced
 * before they are stored or queued.
 */
#include "recording_window.h"

#include <climits>

namespace win32test {
namespace {

TEST_F(WindowTest, ResizeStoresTheSizeAndQueuesWmSize) {
    HWND w = MakeWindow(320, 240);
    headless::Resize(w, 640, 360);
    int cw = 0, ch = 0;
    ASSERT_TRUE(win32::ClientSize(w, &cw, &ch));
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 360);
    RECT r{};
    GetClientRect(w, &r);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 360);
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].message, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(queued[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(queued[0].lParam), 640);
    EXPECT_EQ(HIWORD(queued[0].lParam), 360);
}

// The 502 resizes share one message, which stays where the first put it, between the move and the
// press. That differs from moves, which merge just with a direct neighbour: here the press in
// between does not stop the merging. Both the size and the type of the last resize win.
TEST_F(WindowTest, AResizeStormLeavesOneWmSizeWithTheLastSize) {
    HWND w = MakeWindow();
    headless::MouseMove(w, 1, 1);
    headless::Resize(w, 100, 100);
    headless::LeftDown(w, 1, 1);
    for (int i = 0; i < 500; ++i) headless::Resize(w, 101 + i, 50 + i, SIZE_RESTORED);
    headless::Resize(w, 800, 600, SIZE_MAXIMIZED);
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[1].message, static_cast<UINT>(WM_SIZE)) << "keeps its place in the queue";
    EXPECT_EQ(queued[1].wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
    EXPECT_EQ(queued[1].lParam, MAKELPARAM(800, 600));
}

// The second resize of a reaches past the message of b to rewrite its own, so the order stays a,
// b.
TEST_F(WindowTest, EachWindowKeepsItsOwnPendingWmSize) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    headless::Resize(a, 10, 10);
    headless::Resize(b, 20, 20);
    headless::Resize(a, 11, 11);
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].hwnd, a);
    EXPECT_EQ(queued[0].lParam, MAKELPARAM(11, 11));
    EXPECT_EQ(queued[1].hwnd, b);
    EXPECT_EQ(queued[1].lParam, MAKELPARAM(20, 20));
}

TEST_F(WindowTest, AResizeAfterDispatchQueuesAFreshWmSize) {
    HWND w = MakeWindow();
    headless::Resize(w, 10, 10);
    ASSERT_EQ(TakeQueue().size(), 1u);
    headless::Resize(w, 30, 40);
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].lParam, MAKELPARAM(30, 40));
}

TEST_F(WindowTest, MinimisedWindowsReportZeroByZero) {
    HWND w = MakeWindow(320, 240);
    // The 640 x 480 passed along with the minimise is dropped: the window reports 0 x 0, and
    // restoring brings back 320 x 240.
    headless::Resize(w, 640, 480, SIZE_MINIMIZED);
    std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(queued[0].lParam, MAKELPARAM(0, 0));
    // Starting from -1 proves that the zeros were written by the call.
    int cw = -1, ch = -1;
    win32::ClientSize(w, &cw, &ch);
    EXPECT_EQ(cw, 0);
    EXPECT_EQ(ch, 0);
    // Restored, it is its old size again (the minimise carried no size).
    ShowWindow(w, SW_RESTORE);
    win32::ClientSize(w, &cw, &ch);
    EXPECT_EQ(cw, 320);
    EXPECT_EQ(ch, 240);
}

struct SizeCase {
    int width, height, sizeType;
    int expectW, expectH;
    WPARAM expectType;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.width << " x " << c.height << " type " << c.sizeType; }

class ResizeInput : public WindowTest, public ::testing::WithParamInterface<SizeCase> {};

// The stored size and the one in the message must agree after clamping to 0 through 32767, so a
// program reading either sees the same client area.
TEST_P(ResizeInput, IsClampedToWhatAMessageCanCarry) {
    const SizeCase c = GetParam();
    HWND w = MakeWindow();
    win32::NotifyResize(w, c.sizeType, c.width, c.height);
    int cw = -1, ch = -1;
    ASSERT_TRUE(win32::ClientSize(w, &cw, &ch));
    EXPECT_EQ(cw, c.expectW);
    EXPECT_EQ(ch, c.expectH);
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].wParam, c.expectType);
    EXPECT_EQ(LOWORD(queued[0].lParam), c.expectW);
    EXPECT_EQ(HIWORD(queued[0].lParam), c.expectH);
}

// A negative or huge side is clamped on its own: INT_MAX by INT_MIN becomes 32767 by 0. The types
// 99 and -1 turn into SIZE_RESTORED and leave the 50 x 60 size as it is.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ResizeInput,
    ::testing::Values(SizeCase{-5, -5, SIZE_RESTORED, 0, 0, SIZE_RESTORED},
                      SizeCase{0, 7, SIZE_RESTORED, 0, 7, SIZE_RESTORED},
                      SizeCase{INT_MAX, INT_MIN, SIZE_RESTORED, 32767, 0, SIZE_RESTORED},
                      SizeCase{1920, 1080, SIZE_MAXIMIZED, 1920, 1080, SIZE_MAXIMIZED},
                      SizeCase{50, 60, 99, 50, 60, SIZE_RESTORED},
                      SizeCase{50, 60, -1, 50, 60, SIZE_RESTORED}));

}  // namespace
}  // namespace win32test
