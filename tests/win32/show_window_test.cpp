#include "recording_window.h"

#include <gmock/gmock.h>

namespace win32test {
namespace {

using ::testing::ElementsAre;

TEST_F(WindowTest, FirstShowSendsTheClientSizeBeforeReturning) {
    HWND w = MakeWindow(320, 240);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(headless::NativeShown(w)) << "windows start hidden";
    Journal().clear();
    EXPECT_FALSE(ShowWindow(w, SW_SHOWDEFAULT)) << "it was hidden before";
    EXPECT_TRUE(headless::NativeShown(w));
    ASSERT_THAT(MessagesFor(w), ElementsAre(WM_SIZE));
    EXPECT_EQ(Journal()[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(Journal()[0].lParam), 320);
    EXPECT_EQ(HIWORD(Journal()[0].lParam), 240);
    EXPECT_TRUE(TakeQueue().empty()) << "sent, not posted";

    Journal().clear();
    EXPECT_TRUE(ShowWindow(w, SW_SHOW)) << "visible now";
    EXPECT_TRUE(Journal().empty()) << "only the first show reports the size";
    EXPECT_TRUE(UpdateWindow(w));
}

TEST_F(WindowTest, HideAndShowAgain) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOWDEFAULT);
    EXPECT_TRUE(ShowWindow(w, SW_HIDE));
    EXPECT_FALSE(headless::NativeShown(w));
    EXPECT_FALSE(ShowWindow(w, SW_HIDE)) << "already hidden";
    EXPECT_FALSE(ShowWindow(w, SW_SHOWNORMAL));
    EXPECT_TRUE(headless::NativeShown(w));
    EXPECT_EQ(Sent(WM_SIZE).size(), 1u);
}

TEST_F(WindowTest, MinimiseReportsZeroSizeAndRestoreBringsItBack) {
    HWND w = MakeWindow(320, 240);
    ShowWindow(w, SW_SHOWDEFAULT);
    Journal().clear();
    ShowWindow(w, SW_MINIMIZE);
    ASSERT_EQ(Sent(WM_SIZE).size(), 1u);
    EXPECT_EQ(Sent(WM_SIZE)[0].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(Sent(WM_SIZE)[0].lParam, MAKELPARAM(0, 0));
    RECT r{};
    GetClientRect(w, &r);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);

    Journal().clear();
    ShowWindow(w, SW_RESTORE);
    ASSERT_EQ(Sent(WM_SIZE).size(), 1u);
    EXPECT_EQ(Sent(WM_SIZE)[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(Sent(WM_SIZE)[0].lParam, MAKELPARAM(320, 240));
    GetClientRect(w, &r);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 240);
}

TEST_F(WindowTest, ShowingMinimisedFirstReportsMinimised) {
    HWND w = MakeWindow();
    Journal().clear();
    ShowWindow(w, SW_SHOWMINIMIZED);
    ASSERT_EQ(Sent(WM_SIZE).size(), 1u);
    EXPECT_EQ(Sent(WM_SIZE)[0].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(Sent(WM_SIZE)[0].lParam, MAKELPARAM(0, 0));
}

TEST_F(WindowTest, UnknownShowCommandsAreRefused) {
    HWND w = MakeWindow();
    for (int cmd : {-1, 12, 1000}) {
        EXPECT_FALSE(ShowWindow(w, cmd)) << cmd;
    }
    EXPECT_FALSE(headless::NativeShown(w));
    EXPECT_TRUE(Sent(WM_SIZE).empty());
}

TEST_F(WindowTest, AResizeBeforeTheFirstShowCountsAsItsSize) {
    HWND w = MakeWindow();
    headless::Resize(w, 500, 400);
    Journal().clear();
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(Sent(WM_SIZE).empty()) << "the queued WM_SIZE already tells it";
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].lParam, MAKELPARAM(500, 400));
}

}  // namespace
}  // namespace win32test
