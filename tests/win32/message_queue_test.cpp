/*
 * Puts messages in by posting, sending, quitting and backend reports, then checks which come out,
 * in what order, and when a call may wait. What is dispatched reaches the recording window's
 * procedure, whose journal the tests read and whose answers they set through CurrentHook. Two
 * backends wrapped around the headless one stand in where it is not enough: one counts pumps, the
 * other claims it can wait for events. Making a window can leave messages in the queue and the
 * journal, so tests that need exact contents drain or clear them after MakeWindow.
 */
#include "recording_window.h"

#include <d3d_base.h>
#include <forwarding_backend.h>

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <vector>

namespace win32test {
namespace {

using ::testing::ElementsAre;

TEST_F(WindowTest, PeekLooksWithoutTakingUnlessAskedTo) {
    HWND w = MakeWindow();
    ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 10, 20));
    ASSERT_TRUE(PostMessageA(w, WM_USER + 2, 0, 0));
    MSG m{};
    // Looking twice must give the same first message, as a look without PM_REMOVE leaves it in
    // place.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    }
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.wParam, 10u);
    EXPECT_EQ(m.lParam, 20);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
}

struct FilterCase {
    const char* what;
    int window;  // -1: NULL filter, else index of the window
    // Both 0 means no range at all; otherwise both ends are included.
    UINT min, max;
    std::vector<UINT> expected;  // in the order they come out
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.what; }

class PeekFilter : public WindowTest, public ::testing::WithParamInterface<FilterCase> {};

// Six messages are queued, with the quit fourth, and the filter then takes what it matches until
// nothing is left. The loop ends only because PM_REMOVE takes the quit off the queue like the
// others.
TEST_P(PeekFilter, TakesOnlyMatchingMessagesInOrder) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    PostMessageA(a, WM_MOUSEMOVE, 0, 0);
    PostMessageA(b, WM_LBUTTONDOWN, 0, 0);
    PostMessageA(a, WM_USER, 0, 0);
    PostQuitMessage(3);
    PostMessageA(b, WM_USER + 5, 0, 0);
    PostMessageA(nullptr, WM_USER + 9, 0, 0);
    const FilterCase& c = GetParam();
    HWND filter = c.window < 0 ? nullptr : (c.window == 0 ? a : b);
    std::vector<UINT> got;
    MSG m;
    while (PeekMessageA(&m, filter, c.min, c.max, PM_REMOVE)) {
        got.push_back(m.message);
        // Checked only under a window filter: without one, the quit and the thread message come
        // out too, and they belong to no window.
        if (filter != nullptr) {
            EXPECT_EQ(m.hwnd, filter);
        }
    }
    EXPECT_EQ(got, c.expected) << c.what;
}

// A number range does not hold the quit back, but a window filter does. The quit also keeps its
// place in line: in the last case it comes before WM_USER + 9 because it was posted earlier.
INSTANTIATE_TEST_SUITE_P(
    Filters, PeekFilter,
    ::testing::Values(
        FilterCase{"everything", -1, 0, 0,
                   {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_USER, WM_QUIT, WM_USER + 5, WM_USER + 9}},
        FilterCase{"window a", 0, 0, 0, {WM_MOUSEMOVE, WM_USER}},
        FilterCase{"window b", 1, 0, 0, {WM_LBUTTONDOWN, WM_USER + 5}},
        FilterCase{"mouse range, quit comes anyway", -1, WM_MOUSEMOVE, WM_MOUSEWHEEL,
                   {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_QUIT}},
        FilterCase{"user range of window b", 1, WM_USER, WM_USER + 100, {WM_USER + 5}},
        FilterCase{"one message exactly", -1, WM_USER + 9, WM_USER + 9, {WM_QUIT, WM_USER + 9}}));

// A backend's own look at the queue, from inside its PumpEvents: it must
// find what PeekMessageA would (filter and WM_QUIT included, sent messages
// never) and must not pump, or the backend asking is called back into.
class PumpCounter final : public win32::ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;
    // Counts every call, whatever its timeout, and passes it on so that the wrapped backend goes
    // on working.
    void PumpEvents(int timeoutMs) override {
        ++pumps;
        ForwardingBackend::PumpEvents(timeoutMs);
    }
    int pumps = 0;
};

// The steps share one queue, so each starts from what the one before left. After the posted
// message, a step that does nothing asks about that same message with another range.
struct WaitingStep {
    const char* what;
    std::function<void(HWND)> act;
    UINT min, max;
    bool waiting;
};

TEST_F(WindowTest, MessageWaitingFindsWhatPeekWouldWithoutPumping) {
    auto owned = std::make_unique<PumpCounter>(headless::MakeBackend());
    // The queue code owns the backend once it is installed, so this pointer is good only while it
    // stays installed.
    PumpCounter* counter = owned.get();
    win32::InstallBackend(std::move(owned));
    HWND w = MakeWindow();
    ASSERT_NE(w, nullptr);
    // Drops whatever making the window queued, as the first step expects an empty queue.
    TakeQueue();
    const auto nothing = [](HWND) {};
    const WaitingStep steps[] = {
        {"an empty queue", nothing, 0, 0, false},
        {"a sent message is handled at once", [](HWND h) { SendMessageA(h, WM_USER, 0, 0); }, 0, 0,
         false},
        {"a posted message", [](HWND h) { PostMessageA(h, WM_USER + 1, 0, 0); }, 0, 0, true},
        {"outside the range asked for", nothing, WM_MOUSEMOVE, WM_MOUSEWHEEL, false},
        {"the one number asked for", nothing, WM_USER + 1, WM_USER + 1, true},
        {"a backend's report", [](HWND h) { win32::NotifyMouseMove(h, 3, 4); }, WM_MOUSEMOVE,
         WM_MOUSEMOVE, true},
        {"everything taken", [](HWND) { TakeQueue(); }, 0, 0, false},
        {"a thread message", [](HWND) { PostMessageA(nullptr, WM_USER + 2, 0, 0); }, WM_USER + 2,
         WM_USER + 2, true},
        {"taken again", [](HWND) { TakeQueue(); }, 0, 0, false},
        {"quit, whatever the range", [](HWND) { PostQuitMessage(4); }, WM_MOUSEMOVE, WM_MOUSEMOVE, true},
    };
    for (const WaitingStep& step : steps) {
        step.act(w);
        // Read after the step has acted, because acting may pump too, and before PeekMessageA,
        // which certainly does.
        const int pumps = counter->pumps;
        EXPECT_EQ(win32::MessageWaiting(step.min, step.max), step.waiting) << step.what;
        EXPECT_EQ(counter->pumps, pumps) << step.what << ": it pumped";
        MSG m;
        // PeekMessageA gives the answer to compare with. PM_NOREMOVE leaves the message for the
        // next step.
        EXPECT_EQ(PeekMessageA(&m, nullptr, step.min, step.max, PM_NOREMOVE) != FALSE, step.waiting)
            << step.what;
    }
    EXPECT_GT(counter->pumps, 0) << "PeekMessageA pumps the installed backend; the count would show a pump";
}

TEST_F(WindowTest, OnlyThreadMessagesFilter) {
    HWND w = MakeWindow();
    PostMessageA(w, WM_USER, 0, 0);
    PostMessageA(nullptr, WM_USER + 1, 0, 0);
    MSG m;
    // A filter of -1 matches only messages without a window, so the one posted to w stays behind.
    ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_FALSE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
}

// Up to `maxFrames` passes of the framework's own loop (an application
// object without a window or device: its frames draw nothing).
int RunLoop(int maxFrames) {
    CD3DBase loop;
    int exitCode = 0;
    for (int frame = 0; frame < maxFrames; ++frame) {
        // A false return ends the loop and is taken to mean that the quit was seen and its code
        // stored in exitCode.
        if (!loop.RunOnce(&exitCode)) return exitCode;
    }
    // Stands for a loop that ran out of passes without a quit; no test may use it as its quit
    // code.
    return -999;
}

TEST_F(WindowTest, TheFrameworkLoopDispatchesInOrderThenReturnsTheQuitCode) {
    HWND w = MakeWindow();
    Journal().clear();
    PostMessageA(w, WM_USER + 1, 0, 0);
    PostMessageA(w, WM_USER + 2, 0, 0);
    PostQuitMessage(-7);
    // Posted behind the quit, so the loop must return before it is dispatched.
    PostMessageA(w, WM_USER + 3, 0, 0);
    EXPECT_EQ(RunLoop(3), -7);
    EXPECT_THAT(MessagesFor(w), ElementsAre(WM_USER + 1, WM_USER + 2));
}

TEST_F(WindowTest, GetMessageReturnsZeroForQuit) {
    PostQuitMessage(42);
    MSG m{};
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    // The code travels in wParam, which is unsigned, and needs the cast to be compared as an int.
    EXPECT_EQ(static_cast<int>(m.wParam), 42);
    EXPECT_EQ(m.hwnd, nullptr);
}

TEST_F(WindowTest, GetMessageOnAnEmptyHeadlessQueueFailsInsteadOfWaitingForever) {
    ASSERT_FALSE(win32::InstalledBackend()->CanWaitForEvents());
    MSG m{};
    // Set beforehand to show that a failed call overwrites it. Since -1 is not zero, a loop that
    // tests only for zero would otherwise dispatch a stale message.
    m.message = WM_USER;
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), -1);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_NULL));
    EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
}

TEST_F(WindowTest, WaitMessageReturnsOnceSomethingIsQueued) {
    HWND w = MakeWindow();
    // Headless: nothing can ever arrive, so it must not block.
    EXPECT_FALSE(WaitMessage());
    // The report queues WM_MOUSEMOVE, which gives WaitMessage a reason to return TRUE.
    headless::MouseMove(w, 3, 4);
    EXPECT_TRUE(WaitMessage());
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));  // and nothing was taken
    EXPECT_EQ(m.message, static_cast<UINT>(WM_MOUSEMOVE));
}

// A display whose next event comes only when the program waits for it:
// each wait it is handed is kept (its timeout), and the event arrives on the
// `eventOnWait`th one.
class WaitingDisplay final : public win32::ForwardingBackend {
public:
    // Takes the address of the handle because the backend has to be installed before the window
    // can be made. The handle must be filled in before the first wait and must outlive its use
    // here.
    WaitingDisplay(HWND* window, int eventOnWait)
        : ForwardingBackend(headless::MakeBackend()), window_(window), eventOnWait_(eventOnWait) {}
    // With this true, an empty queue makes WaitMessage and GetMessageA wait instead of failing at
    // once.
    bool CanWaitForEvents() const override { return true; }
    void PumpEvents(int timeoutMs) override {
        // A timeout of 0 is only a look at the display and is not recorded. Any other value is a
        // wait, and a negative one has no time limit.
        if (timeoutMs != 0) {
            waits.push_back(timeoutMs);
            // The current wait is already in the list, so an eventOnWait of 1 means the very first
            // one.
            if (static_cast<int>(waits.size()) == eventOnWait_) win32::NotifyMouseMove(*window_, 5, 6);
        }
        ForwardingBackend::PumpEvents(timeoutMs);
    }
    std::vector<int> waits;  // the timeout of every wait asked for, in order

private:
    HWND* window_;
    int eventOnWait_;
};

struct IdleWaitCase {
    const char* what;
    std::function<bool()> wait;  // true: it returned with the event
};
void PrintTo(const IdleWaitCase& c, std::ostream* os) { *os << c.what; }

class IdleQueueWait : public WindowTest, public ::testing::WithParamInterface<IdleWaitCase> {};

// An idle program waiting on its queue is woken only by an event: one wait,
// with no timeout, that returns with it. A wait in slices would show as
// several waits, each with a timeout.
TEST_P(IdleQueueWait, WaitsOnceWithoutTimeoutUntilTheEvent) {
    // Still null when its address goes to the display; MakeWindow fills it in below.
    HWND w = nullptr;
    auto owned = std::make_unique<WaitingDisplay>(&w, 1);
    WaitingDisplay* display = owned.get();
    win32::InstallBackend(std::move(owned));
    w = MakeWindow();
    ASSERT_NE(w, nullptr);
    // A message left over from making the window would let the call return without waiting at all.
    TakeQueue();
    ASSERT_TRUE(GetParam().wait());
    // Exactly one entry, and a negative one: a single wait without a limit.
    EXPECT_THAT(display->waits, ElementsAre(::testing::Lt(0)));
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_MOUSEMOVE));
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Waits, IdleQueueWait,
    ::testing::Values(IdleWaitCase{"WaitMessage", [] { return WaitMessage() != FALSE; }},
                      IdleWaitCase{"GetMessageA", [] {
                                       MSG m{};
                                       // This call removes the event, while WaitMessage leaves it
                                       // queued. Posting it back lets the same final look serve
                                       // both cases.
                                       const BOOL got = GetMessageA(&m, nullptr, 0, 0);
                                       // Taken off the queue: put it back for the look after.
                                       if (got == 1) PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
                                       return got == 1 && m.message == WM_MOUSEMOVE;
                                   }}),
    [](const auto& c) { return std::string(c.param.what); });

// The only message is for window a. Asking for b, or for the mouse range, finds nothing and fails
// because the headless backend cannot wait, yet the message must still be there for the last call.
TEST_F(WindowTest, GetMessageLeavesWhatItsFilterDoesNotMatch) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    PostMessageA(a, WM_USER, 0, 0);
    MSG m{};
    EXPECT_EQ(GetMessageA(&m, b, 0, 0), -1);
    EXPECT_EQ(GetMessageA(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE), -1);
    ASSERT_EQ(GetMessageA(&m, a, 0, 0), 1);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
}

TEST_F(WindowTest, SendCallsAtOncePostWaitsForDispatch) {
    HWND w = MakeWindow();
    // Answers user messages with twice their wParam, so the result shows that the procedure itself
    // replied: 21 gives 42 from the send, and 5 gives 10 from the dispatch.
    CurrentHook() = [](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg >= WM_USER) return static_cast<LRESULT>(wParam * 2);
        return std::nullopt;
    };
    Journal().clear();
    EXPECT_EQ(SendMessageA(w, WM_USER, 21, 0), 42);
    EXPECT_THAT(MessagesFor(w), ElementsAre(WM_USER));
    EXPECT_TRUE(PostMessageA(w, WM_USER + 1, 5, 0));
    // Still one entry, as posting has not called the procedure yet.
    EXPECT_EQ(MessagesFor(w).size(), 1u);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(TranslateMessage(&m)) << "no keyboard, nothing to translate";
    EXPECT_EQ(DispatchMessageA(&m), 10) << "dispatch returns what the procedure answered";
    EXPECT_THAT(MessagesFor(w), ElementsAre(WM_USER, WM_USER + 1));
}

TEST_F(WindowTest, DispatchIgnoresThreadMessagesAndNull) {
    MakeWindow();
    Journal().clear();
    // Zeroed, so its window is null and there is no procedure to call.
    MSG m{};
    m.message = WM_USER;
    EXPECT_EQ(DispatchMessageA(&m), 0);
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(WindowTest, MessagesCarryAMonotonicTimeAndTheMousePosition) {
    HWND w = MakeWindow();
    headless::MouseMove(w, 12, 34);
    PostMessageA(w, WM_USER, 0, 0);
    headless::LeftDown(w, 56, 78);
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 3u);
    for (std::size_t i = 1; i < queued.size(); ++i) {
        // Equal times are allowed, since messages queued in quick succession can share a tick.
        EXPECT_LE(queued[i - 1].time, queued[i].time);
    }
    EXPECT_EQ(queued[0].pt.x, 12);
    EXPECT_EQ(queued[0].pt.y, 34);
    // The position is taken when the message is posted. By the time it is read the mouse is at 56,
    // 78, yet it still carries 12, 34.
    EXPECT_EQ(queued[1].pt.x, 12) << "a posted message sees where the mouse was";
    EXPECT_EQ(queued[2].pt.x, 56);
    EXPECT_EQ(queued[2].pt.y, 78);
}

TEST_F(WindowTest, AProcedurePostingWhileDispatchedKeepsTheQueueSound) {
    HWND w = MakeWindow();
    int echoes = 0;
    CurrentHook() = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_USER) {
            ++echoes;
            // Grow the queue from inside dispatch, many times over.
            for (int i = 0; i < 50; ++i) PostMessageA(hwnd, WM_USER + 1, 0, 0);
            // Each echo posts the next until wParam reaches 20, so the values 0 to 20 make 21
            // echoes in all.
            if (wParam < 20) PostMessageA(hwnd, WM_USER, wParam + 1, 0);
            return 0;
        }
        return std::nullopt;
    };
    PostMessageA(w, WM_USER, 0, 0);
    PostQuitMessage(0);
    // The first echo is dispatched and posts its 51 messages behind the quit, which the loop then
    // meets.
    EXPECT_EQ(RunLoop(100), 0);
    // The quit was ahead of all but the first echo.
    EXPECT_EQ(echoes, 1);
    MSG quit;
    ASSERT_EQ(GetMessageA(&quit, nullptr, 0, 0), 0) << "the loop only looked at the quit";
    // With the quit taken off, the drain runs through the remaining 20 echoes and finds no further
    // quit code to return.
    EXPECT_EQ(DispatchAll(), std::nullopt);
    EXPECT_EQ(echoes, 21);
}

}  // namespace
}  // namespace win32test
