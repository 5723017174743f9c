// The real program in a real window under Xvfb, hit by a storm of xdotool
// input: moves, right-button drags, the wheel, clicks and resizes, many
// commands to one xdotool run so thousands of events arrive in seconds. The
// process stays alive throughout, still answers a click on the square
// within a second afterwards, and closing the window still ends it with 0.
// QUORVALENE_STORM_EVENTS and QUORVALENE_STORM_RESIZES set the long form.
#include <scaled_count.h>
#include <x11_client.h>
#include <xvfb_session.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kBlue = 0x0000FF;

using testsupport::Scaled;

class InputStorm : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.Running()) << xvfb.Error();
        ASSERT_TRUE(x11.Connected());
        program = std::make_unique<x11test::Program>(QUORVALENE_EXE, std::vector<std::string>{"SDL_VIDEODRIVER=x11"});
        ASSERT_GT(program->pid(), 0);
        window = x11.FindWindow(program->pid(), "Quorvalene");
        ASSERT_NE(window, 0ul) << "no visible window titled Quorvalene";
        ASSERT_TRUE(WaitFor([](const x11test::Image& i) { return i.width == 320 && i.Count(0xFFFFFF) > 1000; }));
    }

    template <class Ok>
    bool WaitFor(Ok ok, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            last = x11.Capture(window);
            if (!last.rgb.empty() && ok(last)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    testsupport::XvfbSession xvfb;
    x11test::X11Client x11;
    std::unique_ptr<x11test::Program> program;
    unsigned long window = 0;
    x11test::Image last;
};

TEST_F(InputStorm, ThousandsOfEventsAndResizesWhileDraggingLeaveItResponsive) {
    const long long events = Scaled("QUORVALENE_STORM_EVENTS", 1000);
    const long long resizes = Scaled("QUORVALENE_STORM_RESIZES", 20);
    const std::string id = std::to_string(window);
    std::mt19937 rng(99);
    int width = 320, height = 240;
    int pointerX = 0, pointerY = 0;
    bool dragging = false;
    int dragY = 0, wheelBalance = 0, clicks = 0;
    long long made = 0, sizesMade = 0;
    const long long resizeEvery = std::max(1LL, events / resizes);

    std::vector<std::string> chain;
    auto flush = [&] {
        if (chain.empty()) return;
        ASSERT_TRUE(x11test::Xdotool(chain)) << "xdotool refused a chain";
        chain.clear();
        ASSERT_TRUE(program->Alive()) << "the program died in the storm after " << made << " events";
    };
    const auto start = std::chrono::steady_clock::now();
    while (made < events) {
        const int roll = static_cast<int>(rng() % 100);
        if (roll < 60) {
            // Drags move sideways only, so the camera turns but keeps its
            // height: the square stays in view for the check afterwards.
            const int x = static_cast<int>(rng() % width);
            const int y = dragging ? dragY : static_cast<int>(rng() % height);
            chain.insert(chain.end(), {"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
            if (!dragging) dragY = y;
            pointerX = x, pointerY = y;
        } else if (roll < 70) {
            chain.insert(chain.end(), {dragging ? "mouseup" : "mousedown", "3"});
            dragging = !dragging;
        } else if (roll < 95) {
            const bool away = rng() % 2 == 0;
            wheelBalance += away ? 1 : -1;
            // Presses and releases: xdotool's "click" waits after each one.
            const char* button = away ? "4" : "5";
            chain.insert(chain.end(), {"mousedown", button, "mouseup", button});
        } else {
            chain.insert(chain.end(), {"mousedown", "1", "mouseup", "1"});
            ++clicks;
        }
        ++made;
        if (made % resizeEvery == 0 && sizesMade < resizes) {
            // Never so small that the pointer falls outside: presses and the
            // wheel would then go to the root window, and the camera would
            // not come back to where it started.
            width = pointerX + 1 + static_cast<int>(rng() % (1024 - pointerX));
            height = pointerY + 1 + static_cast<int>(rng() % (768 - pointerY));
            chain.insert(chain.end(), {"windowsize", id, std::to_string(width), std::to_string(height)});
            ++sizesMade;
        }
        if (chain.size() > 1500) flush();
    }
    // Back to where it started: button up, the wheel's steps undone, the
    // first size.
    if (dragging) chain.insert(chain.end(), {"mouseup", "3"});
    for (; wheelBalance > 0; --wheelBalance) chain.insert(chain.end(), {"mousedown", "5", "mouseup", "5"});
    for (; wheelBalance < 0; ++wheelBalance) chain.insert(chain.end(), {"mousedown", "4", "mouseup", "4"});
    chain.insert(chain.end(), {"windowsize", id, "320", "240"});
    flush();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("storm: %lld events, %lld resizes, %d left clicks in %.2f s\n", made, sizesMade, clicks, seconds);

    // Responsive: a click on the square recolours it within a second.
    ASSERT_TRUE(WaitFor([](const x11test::Image& i) { return i.width == 320 && i.height == 240; }))
        << "the window never came back to 320 x 240";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let queued input drain
    const x11test::Image settled = x11.Capture(window);
    ASSERT_EQ(settled.width, 320);
    // A pixel well inside the square (its whole neighbourhood is square),
    // nearest the centre: edges are where rounding may pick either way.
    auto inside = [&](int x, int y) {
        const std::uint32_t c = settled.At(x, y);
        if (c == kBlue) return false;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (settled.At(x + dx, y + dy) != c) return false;
        return true;
    };
    int px = -1, py = -1;
    long best = -1;
    for (int y = 3; y < 237; ++y) {
        for (int x = 3; x < 317; ++x) {
            const long d = (x - 160L) * (x - 160L) + (y - 120L) * (y - 120L);
            if ((best < 0 || d < best) && inside(x, y)) best = d, px = x, py = y;
        }
    }
    ASSERT_GE(px, 0) << "the square is not in view after the storm";
    const std::uint32_t before = settled.At(px, py);
    ASSERT_TRUE(x11test::Xdotool(
        {"mousemove", "--window", id, std::to_string(px), std::to_string(py), "mousedown", "1", "mouseup", "1"}));
    EXPECT_TRUE(WaitFor([&](const x11test::Image& i) { return i.width == 320 && i.At(px, py) != before; }, 1000))
        << "a click on the square at " << px << "," << py << " changed nothing within a second (colour "
        << std::hex << before << ", now " << last.At(px, py) << ")";

    x11.RequestClose(window);
    EXPECT_EQ(program->Wait(10000), 0);
}

// A right-button drag ends, and the window then shrinks so the pointer is
// outside it; the next click, once the pointer is back, still picks. (SDL
// reports that first press without a window; it used to be dropped.)
TEST_F(InputStorm, TheFirstClickAfterADragThatEndedOutsideStillPicks) {
    const std::string id = std::to_string(window);
    ASSERT_TRUE(x11test::Xdotool({"windowsize", id, "900", "700", "mousemove", "--window", id, "700", "500", "mousedown",
                              "3", "mousemove", "--window", id, "690", "500", "mouseup", "3", "windowsize", id, "320",
                              "240"}));
    ASSERT_TRUE(WaitFor([](const x11test::Image& i) { return i.width == 320 && i.height == 240; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const x11test::Image settled = x11.Capture(window);
    const std::uint32_t before = settled.At(160, 110);
    ASSERT_NE(before, kBlue) << "the square is at the centre";
    ASSERT_TRUE(x11test::Xdotool({"mousemove", "--window", id, "160", "110", "mousedown", "1", "mouseup", "1"}));
    EXPECT_TRUE(WaitFor([&](const x11test::Image& i) { return i.At(160, 110) != before; }, 1000))
        << "the first click after the drag was lost";
    x11.RequestClose(window);
    EXPECT_EQ(program->Wait(10000), 0);
}

// The X server dies under the running program (a crashed server, a dropped
// forwarded connection): the program ends instead of staying behind.
TEST(LostDisplay, TheProgramEndsWhenItsXServerGoesAway) {
    auto xvfb = std::make_unique<testsupport::XvfbSession>();
    ASSERT_TRUE(xvfb->Running()) << xvfb->Error();
    x11test::Program program(QUORVALENE_EXE, {"SDL_VIDEODRIVER=x11"});
    ASSERT_GT(program.pid(), 0);
    {
        x11test::X11Client x11;
        ASSERT_TRUE(x11.Connected());
        ASSERT_NE(x11.FindWindow(program.pid(), "Quorvalene"), 0ul);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // in its loop, presenting
    xvfb.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (program.Alive() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(program.Alive()) << "still running five seconds after its display went away";
}

}  // namespace
