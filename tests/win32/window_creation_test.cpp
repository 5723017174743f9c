/*
 * Checks how windows are created: which messages the procedure gets and in what order, how
 * creation can fail, and how outer and client sizes relate. A test steers the window procedure by
 * putting a lambda in CurrentHook(), which may answer a message with a value or return nullopt to
 * leave it alone. The hook has to be set before the window is made, because the creation messages
 * arrive inside CreateWindowExA. When creation fails the caller gets only nullptr, so those tests
 * take the handle from within the hook and use it to look up the journal.
 */
#include "recording_window.h"

#include <gmock/gmock.h>

#include <climits>
#include <set>
#include <string>

namespace win32test {
namespace {

using ::testing::ElementsAre;

TEST_F(WindowTest, CreationSendsNcCreateThenCreateWithTheCreateParams) {
    // Only the address matters: it is a marker that must come through unchanged as lpCreateParams.
    int object = 0;
    // Holds copies taken while the message is being handled, with the name as a string, so the
    // later checks do not rely on the CREATESTRUCTA still existing.
    struct Seen {
        void* params;
        int cx, cy;
        std::string name;
    };
    std::vector<Seen> seen;
    CurrentHook() = [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        // lParam points to a CREATESTRUCTA only for these two messages, so the test on msg must
        // come before the cast.
        if (msg == WM_NCCREATE || msg == WM_CREATE) {
            const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            seen.push_back({cs->lpCreateParams, cs->cx, cs->cy, cs->lpszName});
        }
        return std::nullopt;
    };
    RECT r;
    SetRect(&r, 0, 0, 320, 240);
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND w = CreateWindowExA(0, kClassName, "Quorvalene", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, GetDesktopWindow(),
                             nullptr, GetModuleHandleA(nullptr), &object);
    ASSERT_NE(w, nullptr);
    EXPECT_THAT(MessagesFor(w), ElementsAre(WM_NCCREATE, WM_CREATE));
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.params, &object);
        EXPECT_EQ(s.cx, r.right - r.left);
        EXPECT_EQ(s.cy, r.bottom - r.top);
        EXPECT_EQ(s.name, "Quorvalene");
    }
    // Nothing was posted: creation messages are sent.
    EXPECT_TRUE(TakeQueue().empty());
}

// Since WM_CREATE was already delivered, the failed window goes through the full teardown,
// WM_DESTROY and then WM_NCDESTROY, before the creating call returns nullptr.
TEST_F(WindowTest, MinusOneFromCreateFailsCreationAndDestroysTheWindow) {
    HWND made = nullptr;
    CurrentHook() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_CREATE) {
            made = hwnd;
            return -1;
        }
        return std::nullopt;
    };
    EXPECT_EQ(MakeWindow(), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_THAT(MessagesFor(made), ElementsAre(WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(made));
    EXPECT_FALSE(headless::NativeShown(made));
    // No window of the class is left behind.
    EXPECT_TRUE(UnregisterClassA(kClassName, GetModuleHandleA(nullptr)));
}

// Refusing this early skips WM_CREATE and also WM_DESTROY; only WM_NCDESTROY follows, unlike a
// refusal from WM_CREATE.
TEST_F(WindowTest, FalseFromNcCreateFailsCreationWithoutCreate) {
    HWND made = nullptr;
    CurrentHook() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_NCCREATE) {
            made = hwnd;
            return FALSE;
        }
        return std::nullopt;
    };
    EXPECT_EQ(MakeWindow(), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_THAT(MessagesFor(made), ElementsAre(WM_NCCREATE, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(made));
}

// The hook returns 0, which normally means success, so creation has to notice that the window is
// gone. The exact message list also shows that it is not destroyed a second time.
TEST_F(WindowTest, AProcedureDestroyingItsWindowDuringCreateFailsCreation) {
    HWND made = nullptr;
    CurrentHook() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_CREATE) {
            made = hwnd;
            DestroyWindow(hwnd);
            return 0;
        }
        return std::nullopt;
    };
    EXPECT_EQ(MakeWindow(), nullptr);
    EXPECT_THAT(MessagesFor(made), ElementsAre(WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY));
}

TEST_F(WindowTest, NoNativeWindowMeansNoWindow) {
    headless::FailNextWindowCreation();
    EXPECT_EQ(MakeWindow(), nullptr);
    EXPECT_TRUE(Journal().empty()) << "the procedure must not hear of a window that never was";
    EXPECT_TRUE(UnregisterClassA(kClassName, GetModuleHandleA(nullptr)));
    // Only that one creation fails.
    WNDCLASSA wc{};
    // The class was unregistered just above, so it has to be registered again before another
    // window can be made from it.
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_NE(MakeWindow(), nullptr);
}

TEST_F(WindowTest, CreationFailsForUnknownClassOrParent) {
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr),
              nullptr);
    EXPECT_EQ(CreateWindowExA(0, nullptr, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr),
              nullptr);
    // A destroyed window gives a handle that was once valid, which tests more than a made-up value
    // would.
    HWND gone = MakeWindow();
    ASSERT_TRUE(DestroyWindow(gone));
    EXPECT_EQ(CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 10, 10, gone, nullptr,
                              GetModuleHandleA(nullptr), nullptr),
              nullptr);
    // The attempt with the dead parent uses the recorded class, so a second WM_NCCREATE would show
    // that it was refused too late.
    EXPECT_TRUE(Sent(WM_NCCREATE).size() == 1) << "only the window made on purpose was created";
}

// One style with the client size wanted; the outer size is worked out in the test.
struct FrameCase {
    const char* what;
    DWORD style;
    int width, height;
    bool framed;  // whether the style has a border or caption to add
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.what; }

class ClientSizeSurvives : public WindowTest, public ::testing::WithParamInterface<FrameCase> {};

// AdjustWindowRect adds exactly what CreateWindowExA takes off again.
TEST_P(ClientSizeSurvives, AdjustWindowRectThenCreate) {
    const FrameCase& c = GetParam();
    RECT r;
    ASSERT_TRUE(SetRect(&r, 0, 0, c.width, c.height));
    ASSERT_TRUE(AdjustWindowRect(&r, c.style, FALSE));
    // The rectangle starts at 0, 0 and grows outwards, so left and top turn negative and only
    // differences give the outer size. With sides of thickness b, left is -b, right is 320 + b and
    // the width is 320 + 2b.
    const int outerW = r.right - r.left;
    const int outerH = r.bottom - r.top;
    if (c.framed) {
        EXPECT_GT(outerW, c.width);
        EXPECT_GT(outerH, c.height);
        EXPECT_LT(r.top, r.left) << "a caption makes the top edge thicker than the sides";
    } else {
        EXPECT_EQ(outerW, c.width);
        EXPECT_EQ(outerH, c.height);
    }
    HWND w = CreateWindowExA(0, kClassName, "", c.style, CW_USEDEFAULT, CW_USEDEFAULT, outerW,
                             outerH, GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr),
                             nullptr);
    ASSERT_NE(w, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(w, &client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, c.width);
    EXPECT_EQ(client.bottom, c.height);
}

// The 0x0 rows make sure that a frame is still added around an empty client area, and that a plain
// popup adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Styles, ClientSizeSurvives,
    ::testing::Values(FrameCase{"overlapped 320x240", WS_OVERLAPPEDWINDOW, 320, 240, true},
                      FrameCase{"overlapped 1x1", WS_OVERLAPPEDWINDOW, 1, 1, true},
                      FrameCase{"overlapped 0x0", WS_OVERLAPPEDWINDOW, 0, 0, true},
                      FrameCase{"caption only", WS_CAPTION | WS_SYSMENU, 640, 480, true},
                      FrameCase{"popup", WS_POPUP, 320, 240, false},
                      FrameCase{"popup 0x0", WS_POPUP, 0, 0, false}));

// Each edge's growth is compared with that of the left edge. A border of 1 would turn 10, 20, 30,
// 40 into 9, 19, 31, 41. The last check is needed because a border of 0 would also be equal on all
// sides.
TEST_F(WindowTest, ThinBorderAddsTheSameOnEverySide) {
    RECT r;
    SetRect(&r, 10, 20, 30, 40);
    ASSERT_TRUE(AdjustWindowRect(&r, WS_POPUP | WS_BORDER, FALSE));
    EXPECT_EQ(10 - r.left, 20 - r.top);
    EXPECT_EQ(r.right - 30, 10 - r.left);
    EXPECT_EQ(r.bottom - 40, 10 - r.left);
    EXPECT_GT(10 - r.left, 0);
}

TEST_F(WindowTest, MenuBarMakesTheTopThicker) {
    RECT plain, withMenu;
    SetRect(&plain, 0, 0, 100, 100);
    withMenu = plain;
    AdjustWindowRect(&plain, WS_OVERLAPPEDWINDOW, FALSE);
    AdjustWindowRect(&withMenu, WS_OVERLAPPEDWINDOW, TRUE);
    // Top is negative after adjusting, so a smaller value means more room above the client area.
    EXPECT_LT(withMenu.top, plain.top);
    EXPECT_EQ(withMenu.left, plain.left);
    EXPECT_EQ(withMenu.bottom, plain.bottom);
}

struct WildSize {
    int width, height;
};

void PrintTo(const WildSize& c, std::ostream* os) { *os << c.width << " x " << c.height; }

class WildSizes : public WindowTest, public ::testing::WithParamInterface<WildSize> {};

TEST_P(WildSizes, GiveAUsableClientArea) {
    const WildSize s = GetParam();
    HWND w = CreateWindowExA(0, kClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, s.width, s.height,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(w, nullptr);
    // Starting at -1 means that a call which reports success without writing the sizes fails the
    // checks below.
    int cw = -1, ch = -1;
    ASSERT_TRUE(win32::ClientSize(w, &cw, &ch));
    EXPECT_GE(cw, 0);
    EXPECT_GE(ch, 0);
    // 32767 is the largest signed 16-bit value; WM_SIZE has only 16 bits for each dimension.
    EXPECT_LE(cw, 32767);
    EXPECT_LE(ch, 32767);
    // CW_USEDEFAULT is itself negative as an int, so it must be singled out before the tests for
    // <= 0. With a default width the given height does not count: even 0 must lead to a positive
    // client height.
    if (s.width == CW_USEDEFAULT) {
        EXPECT_GT(cw, 0);
        EXPECT_GT(ch, 0);
    } else {
        if (s.width <= 0) {
            EXPECT_EQ(cw, 0);
        }
        if (s.height <= 0) {
            EXPECT_EQ(ch, 0);
        }
    }
}

// INT_MIN + 1 is the lowest size that is not CW_USEDEFAULT, which equals INT_MIN. The 5 x 5 row
// only has to stay within the general limits.
INSTANTIATE_TEST_SUITE_P(Extremes, WildSizes,
                         ::testing::Values(WildSize{CW_USEDEFAULT, CW_USEDEFAULT},
                                           WildSize{CW_USEDEFAULT, 0},
                                           WildSize{-100, -100}, WildSize{0, 0},
                                           WildSize{INT_MIN + 1, INT_MIN + 1},
                                           WildSize{INT_MAX, INT_MAX}, WildSize{5, 5}));

// WS_VISIBLE makes the first show part of creation, so WM_SIZE follows WM_CREATE before the handle
// is returned. A popup without a border has no frame, so the outer 50 x 40 is also the client
// size.
TEST_F(WindowTest, VisibleStyleShowsTheWindowAtOnce) {
    HWND w = CreateWindowExA(0, kClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 40, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(headless::NativeShown(w));
    EXPECT_THAT(MessagesFor(w), ElementsAre(WM_NCCREATE, WM_CREATE, WM_SIZE));
    EXPECT_EQ(Sent(WM_SIZE)[0].lParam, MAKELPARAM(50, 40));
}

TEST_F(WindowTest, HandlesAreNeverReused) {
    std::set<HWND> seen;
    for (int i = 0; i < 200; ++i) {
        HWND w = MakeWindow(8, 8);
        ASSERT_NE(w, nullptr);
        // insert() reports false for a value already in the set. Each window is destroyed before
        // the next is made, so a scheme that recycles freed handles would be caught here.
        EXPECT_TRUE(seen.insert(w).second) << "handle " << w << " came back";
        EXPECT_NE(w, GetDesktopWindow());
        ASSERT_TRUE(DestroyWindow(w));
    }
    // Not even across a reset of the layer.
    win32::ResetForTesting();
    // The window made after the reset needs its class registered anew.
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(seen.count(MakeWindow()), 0u);
}

}  // namespace
}  // namespace win32test
