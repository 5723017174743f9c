/*
 * Checks the per-window data slots for user data and the window procedure, and how the calls
 * answer handles that are no usable window. The slot tests write through SetWindowLongA, look at
 * the previous value it returns, and read the slot back or send messages to see the effect. The
 * handle tests pass one bad handle at a time through the whole set of calls and expect the failure
 * answer of each, with no message queued and no procedure called. They rely on the journal that
 * RecordingProc and Replacement write to, which has to be cleared before the step under test.
 */
#include "recording_window.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <string>

namespace win32test {
namespace {

class UserDataRoundTrip : public WindowTest, public ::testing::WithParamInterface<LONG_PTR> {};

TEST_P(UserDataRoundTrip, KeepsEveryBitOfAPointerSizedValue) {
    HWND w = MakeWindow();
    ASSERT_NE(w, nullptr);
    // Writing 12345 first gives the next call a previous value that differs from 0, which is also
    // the answer of a failed call.
    EXPECT_EQ(SetWindowLongA(w, GWL_USERDATA, 12345), 0) << "starts out zero";
    EXPECT_EQ(SetWindowLongA(w, GWL_USERDATA, GetParam()), 12345) << "returns the previous value";
    EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), GetParam());
    // Both index names must lead to the same slot.
    EXPECT_EQ(GetWindowLongA(w, GWLP_USERDATA), GetParam());
}

// Several of these need more than 32 bits: 0x0000555500001238 cut to 32 bits would come back as
// 0x1238, and INTPTR_MIN as 0. Zero is written over 12345, so it shows that a zero is stored like
// any other value.
INSTANTIATE_TEST_SUITE_P(Values, UserDataRoundTrip,
                         ::testing::Values(LONG_PTR{0}, LONG_PTR{-1}, LONG_PTR{0x7FFFFFFF},
                                           static_cast<LONG_PTR>(0x0000'7FFF'FFFF'F000LL),
                                           static_cast<LONG_PTR>(0x0000'5555'0000'1238LL),
                                           static_cast<LONG_PTR>(0xFFFF'8000'0000'0010ULL),
                                           INTPTR_MIN, INTPTR_MAX));

// The framework's pattern: the object pointer handed to CreateWindowExA is
// stored on WM_CREATE and found again for every later message.
struct Receiver {
    int clicks = 0;
};

LRESULT CALLBACK ObjectProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongA(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        // Zero lets creation go on; -1 from WM_CREATE would make CreateWindowExA fail.
        return 0;
    }
    auto* self = reinterpret_cast<Receiver*>(GetWindowLongA(hwnd, GWL_USERDATA));
    // A message that arrives before WM_CREATE finds 0 in the slot, so the pointer must be tested
    // before it is used.
    if (self != nullptr && msg == WM_LBUTTONDOWN) {
        ++self->clicks;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, ObjectPointerStoredOnCreateIsFoundForLaterMessages) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ObjectProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "D3DBase";
    ASSERT_NE(RegisterClassA(&wc), 0);
    // The window gets only the raw address, by way of lpCreateParams. Ownership stays here, so the
    // object must live as long as clicks can reach ObjectProc.
    auto owner = std::make_unique<Receiver>();
    HWND w = CreateWindowExA(0, "D3DBase", "Quorvalene", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 336, 279, GetDesktopWindow(), nullptr,
                             GetModuleHandleA(nullptr), owner.get());
    ASSERT_NE(w, nullptr);
    // Two presses and one release: the release falls through to DefWindowProcA, so the count is 2
    // and not 3. The class has no CS_DBLCLKS style, so the second press is not turned into a
    // double click.
    headless::LeftDown(w, 10, 10);
    headless::LeftUp(w, 10, 10);
    headless::LeftDown(w, 11, 10);
    DispatchAll();
    EXPECT_EQ(owner->clicks, 2);
}

LRESULT CALLBACK Replacement(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    // The extra bit marks entries written by this procedure: WM_USER (0x400) is recorded as
    // 0x10400, which a plain message number would not match.
    Journal().push_back({hwnd, msg | 0x10000u, 0, 0});
    return 77;
}

TEST_F(WindowTest, WndProcSlotSwapsTheProcedure) {
    HWND w = MakeWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetWindowLongA(w, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
    EXPECT_EQ(SetWindowLongA(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Replacement)),
              reinterpret_cast<LONG_PTR>(&RecordingProc));
    // Drops what was recorded up to now, so that the single entry expected below can only come
    // from the SendMessageA call.
    Journal().clear();
    EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 77);
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].msg, WM_USER | 0x10000u);
}

TEST_F(WindowTest, UnknownSlotsReadAndWriteNothing) {
    HWND w = MakeWindow();
    ASSERT_NE(w, nullptr);
    SetWindowLongA(w, GWL_USERDATA, 99);
    // The two slots in use, GWL_WNDPROC (-4) and GWL_USERDATA (-21), are left out of the list. The
    // extreme values catch index arithmetic that would overflow or reach outside the window's
    // data.
    for (int index : {0, 4, -8, -12, -16, -20, INT_MIN, INT_MAX}) {
        EXPECT_EQ(SetWindowLongA(w, index, 1234), 0) << index;
        // Reading after the write tells a refused write from a stored one, which would give 1234
        // here.
        EXPECT_EQ(GetWindowLongA(w, index), 0) << index;
    }
    EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), 99);
}

// --- Handles that are not windows are refused by every call. -------------

struct BadHandle {
    // Printed in failures and turned into the test's name, so the texts must still differ once
    // everything but letters and digits is removed.
    const char* what;
    // A function and not a handle, because the parameters are built before any test runs, while
    // the windows can only be created inside a running one.
    HWND (*make)();
};

// GoogleTest finds this by argument-dependent lookup and prints the text instead of the bytes of
// the struct.
void PrintTo(const BadHandle& c, std::ostream* os) { *os << c.what; }

HWND DestroyedWindow() {
    HWND w = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    DestroyWindow(w);
    return w;
}

HWND WindowForgottenByReset() {
    HWND w = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    win32::ResetForTesting();
    // The class is registered again so that the later CreateWindowExA call with the bad parent
    // cannot fail merely for want of its class.
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);
    return w;
}

HWND MadeUp() { return reinterpret_cast<HWND>(std::uintptr_t{0xDEADBEEF}); }
HWND One() { return reinterpret_cast<HWND>(std::uintptr_t{1}); }
HWND Misaligned() {
    // The window stays alive, so a lookup that rounds or aligns the value would wrongly find it.
    HWND w = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    return reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(w) + 1);
}

class StaleHandles : public WindowTest, public ::testing::WithParamInterface<BadHandle> {};

TEST_P(StaleHandles, AreRefusedEverywhere) {
    HWND bad = GetParam().make();
    // Making the handle may itself have created and destroyed a window, and those messages must
    // not count against the final check.
    Journal().clear();
    MSG m{};
    RECT r{1, 2, 3, 4};
    // An unlikely size, like the 1, 2, 3, 4 above, so that a write by a failing call shows.
    int width = -5;
    EXPECT_FALSE(IsWindow(bad));
    EXPECT_FALSE(ShowWindow(bad, SW_SHOW));
    EXPECT_FALSE(UpdateWindow(bad));
    EXPECT_FALSE(GetClientRect(bad, &r));
    EXPECT_EQ(r.left, 1) << "a failed call leaves the rect alone";
    EXPECT_FALSE(DestroyWindow(bad));
    EXPECT_EQ(SetWindowLongA(bad, GWL_USERDATA, 5), 0);
    EXPECT_EQ(GetWindowLongA(bad, GWL_USERDATA), 0);
    EXPECT_EQ(GetWindowLongA(bad, GWL_WNDPROC), 0);
    EXPECT_EQ(SendMessageA(bad, WM_USER, 1, 2), 0);
    EXPECT_FALSE(PostMessageA(bad, WM_USER, 1, 2));
    EXPECT_EQ(SetCapture(bad), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(PeekMessageA(&m, bad, 0, 0, PM_REMOVE));
    // GetMessageA reports an error as -1; 0 would mean WM_QUIT to a message loop.
    EXPECT_EQ(GetMessageA(&m, bad, 0, 0), -1);
    // The message is filled in by hand, since posting to this handle is refused and none could
    // come from the queue.
    m.hwnd = bad;
    m.message = WM_USER;
    EXPECT_EQ(DispatchMessageA(&m), 0);
    EXPECT_FALSE(win32::ClientSize(bad, &width, nullptr));
    EXPECT_EQ(width, -5);
    EXPECT_EQ(CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 1, 1, bad, nullptr,
                              GetModuleHandleA(nullptr), nullptr),
              nullptr);
    // Reports from a backend about it change nothing.
    win32::NotifyMouseMove(bad, 1, 1);
    win32::NotifyMouseButton(bad, 0, true, 1, 1);
    win32::NotifyMouseWheel(bad, 120, 1, 1);
    win32::NotifyResize(bad, SIZE_RESTORED, 9, 9);
    win32::NotifyCaptureLost(bad);
    win32::NotifyCloseRequest(bad);
    EXPECT_TRUE(TakeQueue().empty());
    EXPECT_TRUE(Journal().empty()) << "no procedure may be called for " << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Kinds, StaleHandles,
                         ::testing::Values(BadHandle{"a destroyed window", DestroyedWindow},
                                           BadHandle{"a window forgotten by a reset",
                                                     WindowForgottenByReset},
                                           BadHandle{"a made-up value", MadeUp},
                                           BadHandle{"one", One},
                                           BadHandle{"a live handle plus one", Misaligned}),
                         [](const auto& testCase) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores: "a
                             // made-up value" becomes "amadeupvalue". The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (const char* c = testCase.param.what; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

TEST_F(WindowTest, NullHandleIsNoWindow) {
    // Null has a shorter list of its own because some calls give it a meaning: PeekMessageA and
    // GetMessageA take it as no filter, and CreateWindowExA as no parent.
    MSG m{};
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(ShowWindow(nullptr, SW_SHOW));
    EXPECT_FALSE(DestroyWindow(nullptr));
    EXPECT_EQ(SendMessageA(nullptr, WM_USER, 0, 0), 0);
    EXPECT_EQ(DispatchMessageA(&m), 0);
    EXPECT_EQ(SetCapture(nullptr), nullptr);
    EXPECT_FALSE(win32::ClientSize(nullptr, nullptr, nullptr));
}

TEST_F(WindowTest, DesktopIsAParentButNotAWindowToUse) {
    HWND desktop = GetDesktopWindow();
    ASSERT_NE(desktop, nullptr);
    // The handle must be the same on each call, since callers may compare it.
    EXPECT_EQ(GetDesktopWindow(), desktop);
    EXPECT_FALSE(DestroyWindow(desktop));
    EXPECT_FALSE(ShowWindow(desktop, SW_SHOW));
    EXPECT_EQ(SetCapture(desktop), nullptr);
    EXPECT_EQ(SetWindowLongA(desktop, GWL_USERDATA, 1), 0);
    EXPECT_FALSE(PostMessageA(desktop, WM_USER, 0, 0));
    // Its client area is the display.
    headless::SetDisplay({800, 600, 75, win32::PixelFormat::X8R8G8B8});
    RECT r{};
    ASSERT_TRUE(GetClientRect(desktop, &r));
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
    // And windows can have it as their parent.
    EXPECT_NE(MakeWindow(), nullptr);
}

}  // namespace
}  // namespace win32test
