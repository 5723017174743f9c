/*
 * Checks what ShowWindow does to a window's visibility, its client size and the WM_SIZE messages
 * its procedure gets. The first tests walk through single stories such as hiding, minimising and
 * restoring; the last one runs a table of commands against prior states. Setup calls leave
 * messages of their own in the journal, so a test that judges one call empties the journal just
 * before it. Sent messages are looked up in the journal and posted ones through TakeQueue, which
 * is how the tests tell the two apart.
 */
#include "recording_window.h"

#include <gmock/gmock.h>

namespace win32test {
namespace {

using ::testing::ElementsAre;

// The journal is read straight after ShowWindow, with no message loop in between, so WM_SIZE must
// have reached the procedure during the call. The width travels in the low word of lParam and the
// height in the high word.
TEST_F(WindowTest, FirstShowSendsTheClientSizeBeforeReturning) {
    HWND w = MakeWindow(320, 240);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(headless::NativeShown(w)) << "windows start hidden";
    Journal().clear();
    EXPECT_FALSE(ShowWindow(w, SW_SHOWDEFAULT)) << "it was hidden before";
    EXPECT_TRUE(headless::NativeShown(w));
    // This has to be an ASSERT: the lines below index Journal()[0], which needs at least one
    // entry.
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

// The journal is not emptied after the first show, so the final count covers the window's whole
// life: one WM_SIZE from the first show, none from hiding or showing again.
TEST_F(WindowTest, HideAndShowAgain) {
    HWND w = MakeWindow();
    ShowWindow(w, SW_SHOWDEFAULT);
    // The return value tells the visibility before the call, so the first hide gives TRUE and the
    // second FALSE.
    EXPECT_TRUE(ShowWindow(w, SW_HIDE));
    EXPECT_FALSE(headless::NativeShown(w));
    EXPECT_FALSE(ShowWindow(w, SW_HIDE)) << "already hidden";
    EXPECT_FALSE(ShowWindow(w, SW_SHOWNORMAL));
    EXPECT_TRUE(headless::NativeShown(w));
    EXPECT_EQ(Sent(WM_SIZE).size(), 1u);
}

// While minimised, the window reports 0 x 0 both in the message and through GetClientRect, yet 320
// x 240 must be remembered somewhere for SW_RESTORE to bring it back.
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

// A first show that goes directly to minimised sends a single WM_SIZE. A SIZE_RESTORED message
// ahead of it would make the count two.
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
    // 12 is the first value past SW_FORCEMINIMIZE, which is 11. FALSE is also what a valid command
    // returns for a hidden window, so the checks after the loop are what show that nothing
    // happened.
    for (int cmd : {-1, 12, 1000}) {
        EXPECT_FALSE(ShowWindow(w, cmd)) << cmd;
    }
    EXPECT_FALSE(headless::NativeShown(w));
    EXPECT_TRUE(Sent(WM_SIZE).empty());
}

TEST_F(WindowTest, AResizeBeforeTheFirstShowCountsAsItsSize) {
    HWND w = MakeWindow();
    // This resize queues a WM_SIZE with the new size. Emptying the journal leaves the queue alone,
    // so the message is still there for TakeQueue after the show.
    headless::Resize(w, 500, 400);
    Journal().clear();
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(Sent(WM_SIZE).empty()) << "the queued WM_SIZE already tells it";
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].lParam, MAKELPARAM(500, 400));
}

// Every show command from every state a window can be in before it.
enum class Prior { NeverShown, ShownRestored, Minimised, Hidden };
enum class Size { None, Restored, Minimised };  // the WM_SIZE sent, if any

// One row: a command, the state it starts from and what must hold afterwards. The fields visible
// and minimised are independent, since hiding a minimised window leaves it invisible but still
// reporting 0 x 0.
struct ShowCase {
    int command;
    Prior prior;
    BOOL returns;    // whether the window was visible before
    bool visible;    // after the call
    bool minimised;  // after the call: a minimised window reports 0 x 0
    Size size;
};

// GoogleTest calls this to describe the row when a case fails. The names are indexed by the value
// of Prior, so they must stay in the order of its enumerators.
void PrintTo(const ShowCase& c, std::ostream* os) {
    static const char* const kPriors[] = {"never shown", "shown restored", "minimised", "hidden"};
    *os << "command " << c.command << " on a window " << kPriors[static_cast<int>(c.prior)];
}

// Commands 0 to 11, and 12 as an unknown one, each with four prior states. WM_SIZE is expected on
// the first show and when the window enters or leaves the minimised state, not when a hidden,
// restored window reappears. SW_SHOW, SW_SHOWNA and SW_SHOWNOACTIVATE keep a minimised window
// minimised, while SW_SHOWNORMAL, SW_SHOWMAXIMIZED, SW_RESTORE and SW_SHOWDEFAULT bring it back.
// Maximising does not enlarge the window here. The rows for 12 return FALSE even when the window
// is visible.
const ShowCase kShowCases[] = {
    {SW_HIDE, Prior::NeverShown, FALSE, false, false, Size::None},
    {SW_HIDE, Prior::ShownRestored, TRUE, false, false, Size::None},
    {SW_HIDE, Prior::Minimised, TRUE, false, true, Size::None},
    {SW_HIDE, Prior::Hidden, FALSE, false, false, Size::None},
    {SW_SHOWNORMAL, Prior::NeverShown, FALSE, true, false, Size::Restored},
    {SW_SHOWNORMAL, Prior::ShownRestored, TRUE, true, false, Size::None},
    {SW_SHOWNORMAL, Prior::Minimised, TRUE, true, false, Size::Restored},
    {SW_SHOWNORMAL, Prior::Hidden, FALSE, true, false, Size::None},
    {SW_SHOWMINIMIZED, Prior::NeverShown, FALSE, true, true, Size::Minimised},
    {SW_SHOWMINIMIZED, Prior::ShownRestored, TRUE, true, true, Size::Minimised},
    {SW_SHOWMINIMIZED, Prior::Minimised, TRUE, true, true, Size::None},
    {SW_SHOWMINIMIZED, Prior::Hidden, FALSE, true, true, Size::Minimised},
    {SW_SHOWMAXIMIZED, Prior::NeverShown, FALSE, true, false, Size::Restored},
    {SW_SHOWMAXIMIZED, Prior::ShownRestored, TRUE, true, false, Size::None},
    {SW_SHOWMAXIMIZED, Prior::Minimised, TRUE, true, false, Size::Restored},
    {SW_SHOWMAXIMIZED, Prior::Hidden, FALSE, true, false, Size::None},
    {SW_SHOWNOACTIVATE, Prior::NeverShown, FALSE, true, false, Size::Restored},
    {SW_SHOWNOACTIVATE, Prior::ShownRestored, TRUE, true, false, Size::None},
    {SW_SHOWNOACTIVATE, Prior::Minimised, TRUE, true, true, Size::None},
    {SW_SHOWNOACTIVATE, Prior::Hidden, FALSE, true, false, Size::None},
    {SW_SHOW, Prior::NeverShown, FALSE, true, false, Size::Restored},
    {SW_SHOW, Prior::ShownRestored, TRUE, true, false, Size::None},
    {SW_SHOW, Prior::Minimised, TRUE, true, true, Size::None},
    {SW_SHOW, Prior::Hidden, FALSE, true, false, Size::None},
    {SW_MINIMIZE, Prior::NeverShown, FALSE, true, true, Size::Minimised},
    {SW_MINIMIZE, Prior::ShownRestored, TRUE, true, true, Size::Minimised},
    {SW_MINIMIZE, Prior::Minimised, TRUE, true, true, Size::None},
    {SW_MINIMIZE, Prior::Hidden, FALSE, true, true, Size::Minimised},
    {SW_SHOWMINNOACTIVE, Prior::NeverShown, FALSE, true, true, Size::Minimised},
    {SW_SHOWMINNOACTIVE, Prior::ShownRestored, TRUE, true, true, Size::Minimised},
    {SW_SHOWMINNOACTIVE, Prior::Minimised, TRUE, true, true, Size::None},
    {SW_SHOWMINNOACTIVE, Prior::Hidden, FALSE, true, true, Size::Minimised},
    {SW_SHOWNA, Prior::NeverShown, FALSE, true, false, Size::Restored},
    {SW_SHOWNA, Prior::ShownRestored, TRUE, true, false, Size::None},
    {SW_SHOWNA, Prior::Minimised, TRUE, true, true, Size::None},
    {SW_SHOWNA, Prior::Hidden, FALSE, true, false, Size::None},
    {SW_RESTORE, Prior::NeverShown, FALSE, true, false, Size::Restored},
    {SW_RESTORE, Prior::ShownRestored, TRUE, true, false, Size::None},
    {SW_RESTORE, Prior::Minimised, TRUE, true, false, Size::Restored},
    {SW_RESTORE, Prior::Hidden, FALSE, true, false, Size::None},
    {SW_SHOWDEFAULT, Prior::NeverShown, FALSE, true, false, Size::Restored},
    {SW_SHOWDEFAULT, Prior::ShownRestored, TRUE, true, false, Size::None},
    {SW_SHOWDEFAULT, Prior::Minimised, TRUE, true, false, Size::Restored},
    {SW_SHOWDEFAULT, Prior::Hidden, FALSE, true, false, Size::None},
    {SW_FORCEMINIMIZE, Prior::NeverShown, FALSE, true, true, Size::Minimised},
    {SW_FORCEMINIMIZE, Prior::ShownRestored, TRUE, true, true, Size::Minimised},
    {SW_FORCEMINIMIZE, Prior::Minimised, TRUE, true, true, Size::None},
    {SW_FORCEMINIMIZE, Prior::Hidden, FALSE, true, true, Size::Minimised},
    {12, Prior::NeverShown, FALSE, false, false, Size::None},
    {12, Prior::ShownRestored, FALSE, true, false, Size::None},
    {12, Prior::Minimised, FALSE, true, true, Size::None},
    {12, Prior::Hidden, FALSE, false, false, Size::None},
};

class ShowCommand : public WindowTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowCommand, LeavesTheStateTheTableSays) {
    const ShowCase& c = GetParam();
    HWND w = MakeWindow(320, 240);
    ASSERT_NE(w, nullptr);
    // Each state other than NeverShown begins with a normal show, which uses up the first WM_SIZE.
    // That is the difference between Hidden and NeverShown: SW_SHOW expects no message from the
    // former and SIZE_RESTORED from the latter.
    if (c.prior != Prior::NeverShown) ShowWindow(w, SW_SHOWNORMAL);
    if (c.prior == Prior::Minimised) ShowWindow(w, SW_MINIMIZE);
    if (c.prior == Prior::Hidden) ShowWindow(w, SW_HIDE);
    Journal().clear();

    EXPECT_EQ(ShowWindow(w, c.command), c.returns);
    EXPECT_EQ(headless::NativeShown(w), c.visible);
    RECT r{};
    // The client size is checked for invisible windows too: a hidden window keeps 320 x 240 unless
    // it was minimised.
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_EQ(r.right, c.minimised ? 0 : 320);
    EXPECT_EQ(r.bottom, c.minimised ? 0 : 240);

    const std::vector<Received> sizes = Sent(WM_SIZE);
    if (c.size == Size::None) {
        EXPECT_TRUE(sizes.empty());
    } else {
        ASSERT_EQ(sizes.size(), 1u);
        // This describes the message, not the window. SW_SHOW on a minimised window leaves
        // c.minimised true but sends nothing, so it never gets here.
        const bool minimised = c.size == Size::Minimised;
        EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(minimised ? SIZE_MINIMIZED : SIZE_RESTORED));
        EXPECT_EQ(sizes[0].lParam, minimised ? MAKELPARAM(0, 0) : MAKELPARAM(320, 240));
    }
    EXPECT_TRUE(TakeQueue().empty()) << "sent, not posted";
}

// Each row becomes a test of its own with a fresh fixture and window, so rows cannot affect one
// another and new ones need no change here.
INSTANTIATE_TEST_SUITE_P(EveryCommandFromEveryState, ShowCommand, ::testing::ValuesIn(kShowCases));

}  // namespace
}  // namespace win32test
