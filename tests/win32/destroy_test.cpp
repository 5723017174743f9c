/*
 * Follows windows through their destruction: which messages the procedure gets and in what order,
 * what happens to queued messages, and what a handle answers afterwards. Tests steer the window
 * procedure through CurrentHook, where a returned value is the answer and nullopt leaves the
 * message to default handling, and read what arrived from Journal or MessagesFor. The journal is
 * usually cleared just before the step under test, so that messages from creating the window don't
 * count.
 */
#include "recording_window.h"

#include <gmock/gmock.h>

namespace win32test {
namespace {

using ::testing::ElementsAre;

// WM_CLOSE gets nullopt, so default handling destroys the window, and the WM_DESTROY that follows
// is what posts the quit.
std::optional<LRESULT> QuitOnDestroy(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return std::nullopt;
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgram) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOWDEFAULT);
    CurrentHook() = QuitOnDestroy;
    Journal().clear();
    headless::Close(w);
    EXPECT_TRUE(Journal().empty()) << "the close request is queued";
    // The result is the quit code, here the 0 posted by QuitOnDestroy; without a quit DispatchAll
    // gives nullopt.
    EXPECT_EQ(DispatchAll(), 0);
    EXPECT_THAT(MessagesFor(w), ElementsAre(WM_CLOSE, WM_DESTROY, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(headless::NativeShown(w));
}

TEST_F(WindowTest, DefWindowProcAnswers) {
    HWND w = MakeWindow();
    // WM_NCCREATE is the exception among these answers: TRUE lets creation go on, where the
    // messages below get 0.
    EXPECT_EQ(DefWindowProcA(w, WM_NCCREATE, 0, 0), TRUE);
    for (UINT msg : {WM_NULL, WM_CREATE, WM_SIZE, WM_MOUSEMOVE, WM_USER}) {
        EXPECT_EQ(DefWindowProcA(w, msg, 1, 2), 0) << msg;
    }
    EXPECT_TRUE(IsWindow(w));
    Journal().clear();
    EXPECT_EQ(DefWindowProcA(w, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(w));
    // WM_CLOSE is missing because DefWindowProcA was called directly, without passing through the
    // recording procedure.
    EXPECT_THAT(MessagesFor(w), ElementsAre(WM_DESTROY, WM_NCDESTROY));
    EXPECT_EQ(DefWindowProcA(w, WM_CLOSE, 0, 0), 0) << "harmless on a dead window";
}

TEST_F(WindowTest, DestroyDropsOnlyThatWindowsQueuedMessages) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    PostMessageA(a, WM_USER, 0, 0);
    PostMessageA(b, WM_USER + 1, 0, 0);
    headless::MouseMove(a, 3, 3);
    PostQuitMessage(5);
    PostMessageA(nullptr, WM_USER + 2, 0, 0);
    ASSERT_TRUE(DestroyWindow(a));
    const std::vector<MSG> queued = TakeQueue();
    // Five entries were queued. The posted WM_USER and the mouse move belonged to a; b's message,
    // the quit and the thread message remain in their old order.
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(queued[1].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(queued[2].message, static_cast<UINT>(WM_USER + 2));
}

TEST_F(WindowTest, DestroyFromInsideDispatchStopsLaterMessages) {
    HWND w = MakeWindow();
    CurrentHook() = [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_LBUTTONDOWN) {
            EXPECT_TRUE(DestroyWindow(hwnd));
            EXPECT_FALSE(IsWindow(hwnd));
            return 0;
        }
        return std::nullopt;
    };
    // All three are queued before dispatch starts. The first one destroys the window, so the
    // button release and the resize must never reach the procedure.
    headless::LeftDown(w, 1, 1);
    headless::LeftUp(w, 1, 1);
    headless::Resize(w, 9, 9);
    Journal().clear();
    EXPECT_EQ(DispatchAll(), std::nullopt);
    EXPECT_THAT(MessagesFor(w), ElementsAre(WM_LBUTTONDOWN, WM_DESTROY, WM_NCDESTROY));
}

TEST_F(WindowTest, DestroyAgainFromInsideDestroyHappensOnce) {
    HWND w = MakeWindow();
    CurrentHook() = [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // WM_USER is left out of this test, so the message sent below is recorded but does not run
        // this branch again.
        if (msg == WM_DESTROY || msg == WM_NCDESTROY) {
            EXPECT_FALSE(DestroyWindow(hwnd)) << "already on its way";
            EXPECT_TRUE(IsWindow(hwnd)) << "still a window until the end";
            SendMessageA(hwnd, WM_USER, 0, 0);
            PostMessageA(hwnd, WM_USER + 1, 0, 0);
            EXPECT_EQ(SetCapture(hwnd), nullptr) << "a dying window cannot take the mouse";
            return 0;
        }
        return std::nullopt;
    };
    Journal().clear();
    ASSERT_TRUE(DestroyWindow(w));
    // The hook sends WM_USER once during each of the two destroy messages, hence two of them; the
    // refused DestroyWindow calls add nothing.
    EXPECT_THAT(MessagesFor(w),
                ElementsAre(WM_DESTROY, WM_USER, WM_NCDESTROY, WM_USER));
    EXPECT_TRUE(TakeQueue().empty()) << "what it posted to itself died with it";
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowTest, AProcedureMayDestroyEveryWindowWhileAnotherIsBeingShown) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    CurrentHook() = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Runs inside the ShowWindow call below, which therefore has to finish after its own
        // window has gone.
        if (msg == WM_SIZE) {
            DestroyWindow(a);
            DestroyWindow(b);
            return 0;
        }
        return std::nullopt;
    };
    // The result tells whether the window was visible before, so FALSE is right for a first show,
    // even one that ends without a window.
    EXPECT_FALSE(ShowWindow(a, SW_SHOWDEFAULT));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
    EXPECT_FALSE(ShowWindow(a, SW_SHOW));
}

TEST_F(WindowTest, ChildrenGoWithTheirParent) {
    HWND parent = MakeWindow();
    // MakeWindow takes no parent, so the child is created directly.
    HWND child = CreateWindowExA(0, kClassName, "", WS_CHILD, 0, 0, 10, 10, parent, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(child, nullptr);
    Journal().clear();
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    // MessagesFor looks at one window at a time; the order between parent and child shows only in
    // the whole journal. The parent hears WM_DESTROY while its child still exists and gets
    // WM_NCDESTROY last.
    std::vector<std::pair<HWND, UINT>> order;
    for (const Received& r : Journal()) order.emplace_back(r.hwnd, r.msg);
    EXPECT_THAT(order, ElementsAre(std::pair{parent, UINT{WM_DESTROY}},
                                   std::pair{child, UINT{WM_DESTROY}},
                                   std::pair{child, UINT{WM_NCDESTROY}},
                                   std::pair{parent, UINT{WM_NCDESTROY}}));
}

TEST_F(WindowTest, ResetForgetsEverythingButKeepsTheBackend) {
    HWND w = MakeWindow();
    SetCapture(w);
    PostQuitMessage(1);
    win32::Backend* before = win32::InstalledBackend();
    win32::ResetForTesting();
    EXPECT_EQ(win32::InstalledBackend(), before);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(GetCapture(), nullptr);
    // The quit posted above must be gone as well, not only messages that belong to a window.
    EXPECT_TRUE(TakeQueue().empty());
    EXPECT_EQ(MakeWindow(), nullptr) << "the class is gone too";
    EXPECT_FALSE(headless::NativeShown(w));
}

}  // namespace
}  // namespace win32test
