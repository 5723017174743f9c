// The real executable in a real window under Xvfb, driven with xdotool as a
// person would: it shows the white square on blue, a click on the square
// recolours it, drags and the wheel move the camera, resizes keep it
// working, an unmapped window shows its frame again once mapped, the
// program on its eager device shows what it shows on the deferred one after
// the same input, and closing the window ends the process with status 0.
#include <x11_client.h>

#include <png_file.h>
#include <xvfb_suite.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;

class RealWindow : public testsupport::XvfbSuite {
protected:
    void SetUp() override {
        XvfbSuite::SetUp();
        if (HasFatalFailure()) return;
        x11 = std::make_unique<x11test::X11Client>();
        ASSERT_TRUE(x11->Connected());
        // x11 only: without a server the program must fail, not fall back
        // to an invisible driver.
        program = std::make_unique<x11test::Program>(
            QUORVALENE_EXE, std::vector<std::string>{"SDL_VIDEODRIVER=x11"});
        ASSERT_GT(program->pid(), 0);
        window = x11->FindWindow(program->pid(), "Quorvalene");
        ASSERT_NE(window, 0ul) << "no visible window titled Quorvalene";
        ASSERT_TRUE(WaitFor([&](const x11test::Image& i) { return i.Count(kWhite) > 1000; }));
    }

    void TearDown() override {
        if (window != 0 && program->Alive()) {
            x11->RequestClose(window);
            EXPECT_EQ(program->Wait(10000), 0);
        }
    }

    // Polls the window until `ok` holds for its pixels (frames keep coming).
    bool WaitFor(const std::function<bool(const x11test::Image&)>& ok, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            last = x11->Capture(window);
            if (!last.rgb.empty() && ok(last)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return false;
    }

    void Move(int x, int y) {
        ASSERT_TRUE(x11test::Xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)}));
    }
    void Mouse(const std::string& action, const std::string& button) { ASSERT_TRUE(x11test::Xdotool({action, button})); }

    std::unique_ptr<x11test::X11Client> x11;
    std::unique_ptr<x11test::Program> program;
    unsigned long window = 0;
    x11test::Image last;
};

TEST_F(RealWindow, ShowsTheWhiteSquareOnBlueInA320By240ClientArea) {
    EXPECT_EQ(x11->Title(window), "Quorvalene");
    int w = 0, h = 0;
    ASSERT_TRUE(x11->Size(window, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    const x11test::Image image = x11->Capture(window);
    EXPECT_EQ(image.Count(kBlue) + image.Count(kWhite), w * h);  // nothing else
    EXPECT_GT(image.Count(kWhite), 4000);
    EXPECT_EQ(image.At(0, 0), kBlue);
    EXPECT_EQ(image.At(160, 100), kWhite);
}

// The same pixels as the headless program makes (the golden picture), so
// the X11 window and the Wayland one show the same frame.
TEST_F(RealWindow, ShowsTheDefaultFrameBitForBit) {
    replay::Image golden;
    ASSERT_EQ(replay::ReadPng(std::string(QUORVALENE_GOLDEN_DIR) + "/default_view.png", &golden), "");
    std::vector<std::uint32_t> expected;
    for (std::uint32_t p : golden.argb) expected.push_back(p & 0xFFFFFF);
    EXPECT_TRUE(WaitFor([&](const x11test::Image& i) {
        return i.width == golden.width && i.height == golden.height && i.rgb == expected;
    }));
}

TEST_F(RealWindow, ClickingTheSquareRecoloursItAndTheBackgroundDoesNot) {
    Move(5, 5);
    Mouse("click", "1");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(x11->Capture(window).At(160, 100), kWhite);

    Move(160, 100);
    Mouse("click", "1");
    ASSERT_TRUE(WaitFor([](const x11test::Image& i) { return i.At(160, 100) != kWhite; }));
    const std::uint32_t first = last.At(160, 100);
    EXPECT_NE(first, kBlue);
    // The sequence's first colour, as the headless program shows it after one
    // hit: the click on the background drew no random number either.
    replay::Image hit;
    ASSERT_EQ(replay::ReadPng(std::string(QUORVALENE_GOLDEN_DIR) + "/hit.png", &hit), "");
    EXPECT_EQ(first, hit.argb[static_cast<std::size_t>(100) * hit.width + 160] & 0xFFFFFF);
    EXPECT_EQ(last.At(0, 0), kBlue);
    // Another click, another colour.
    Mouse("click", "1");
    EXPECT_TRUE(WaitFor([&](const x11test::Image& i) { return i.At(160, 100) != first; }));
}

TEST_F(RealWindow, RightDragTurnsTheView) {
    const x11test::Image before = x11->Capture(window);
    Move(100, 100);
    Mouse("mousedown", "3");
    for (int x = 110; x <= 200; x += 10) Move(x, 100);
    Mouse("mouseup", "3");
    EXPECT_TRUE(WaitFor([&](const x11test::Image& i) { return i.rgb != before.rgb && i.Count(kWhite) > 100; }));
    // Plain moves after the release change nothing (once the last drag step
    // has reached the screen).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const x11test::Image settled = x11->Capture(window);
    Move(20, 20);
    Move(300, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(x11->Capture(window).rgb, settled.rgb);
}

TEST_F(RealWindow, WheelStepsTheDistance) {
    const int start = x11->Capture(window).Count(kWhite);
    Move(160, 120);
    Mouse("click", "5");  // toward the user: farther away, smaller
    ASSERT_TRUE(WaitFor([&](const x11test::Image& i) { return i.Count(kWhite) < start; }));
    Mouse("click", "4");
    Mouse("click", "4");  // away: nearer, larger
    EXPECT_TRUE(WaitFor([&](const x11test::Image& i) { return i.Count(kWhite) > start; }));
}

TEST_F(RealWindow, AfterAResizeTheSquareIsDrawnAndStillPicks) {
    ASSERT_TRUE(x11test::Xdotool({"windowsize", std::to_string(window), "640", "360"}));
    ASSERT_TRUE(WaitFor([](const x11test::Image& i) { return i.width == 640 && i.height == 360 && i.Count(kWhite) > 8000; }));
    // The square sits above the centre, as at the start.
    Move(320, 150);
    Mouse("click", "1");
    EXPECT_TRUE(WaitFor([](const x11test::Image& i) { return i.At(320, 150) != kWhite && i.At(320, 150) != kBlue; }));
}

TEST_F(RealWindow, AnUnmappedWindowShowsItsFrameAgainOnceMapped) {
    const x11test::Image before = x11->Capture(window);
    x11->Unmap(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // frames go on, unseen
    x11->Map(window);
    EXPECT_TRUE(WaitFor([&](const x11test::Image& i) { return i.rgb == before.rgb; }, 2000));

    // Resized while unmapped: the frames of the new size were never sent,
    // and the first one after the map is there whole.
    x11->Unmap(window);
    ASSERT_TRUE(x11test::Xdotool({"windowsize", std::to_string(window), "500", "300"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x11->Map(window);
    EXPECT_TRUE(WaitFor(
        [](const x11test::Image& i) {
            return i.width == 500 && i.height == 300 && i.At(2, 2) == kBlue && i.At(497, 297) == kBlue &&
                   i.At(250, 126) == kWhite && i.Count(kBlue) + i.Count(kWhite) == 500 * 300;
        },
        2000));
}

// The same input to the program on its deferred device (the fixture's) and
// then on the eager one: after every step the window shows the same pixels.
TEST_F(RealWindow, OnItsEagerDeviceTheProgramShowsTheSameAfterEveryStep) {
    auto play = [&] {
        std::vector<x11test::Image> shown;
        for (int i = 0; i < 6; ++i) {
            switch (i) {
                case 0: Move(160, 100); Mouse("click", "1"); break;  // a new colour
                case 1: Mouse("click", "1"); break;                  // and another
                case 2:
                    Move(100, 100);
                    Mouse("mousedown", "3");
                    for (int x = 110; x <= 180; x += 10) Move(x, 105);
                    Mouse("mouseup", "3");
                    break;
                case 3: Mouse("click", "5"); break;
                case 4: x11test::Xdotool({"windowsize", std::to_string(window), "500", "300"}); break;
                default: Move(250, 110); Mouse("click", "1"); break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settled
            shown.push_back(x11->Capture(window));
        }
        return shown;
    };
    const std::vector<x11test::Image> deferred = play();
    x11->RequestClose(window);
    ASSERT_EQ(program->Wait(10000), 0);
    program = std::make_unique<x11test::Program>(
        QUORVALENE_EAGER_EXE, std::vector<std::string>{"SDL_VIDEODRIVER=x11"});
    window = x11->FindWindow(program->pid(), "Quorvalene");
    ASSERT_NE(window, 0ul);
    ASSERT_TRUE(WaitFor([&](const x11test::Image& i) { return i.Count(kWhite) > 1000; }));
    const std::vector<x11test::Image> eager = play();
    for (std::size_t i = 0; i < eager.size(); ++i) {
        ASSERT_FALSE(eager[i].rgb.empty()) << "step " << i;
        EXPECT_EQ(deferred[i].width, eager[i].width) << "step " << i;
        EXPECT_TRUE(deferred[i].rgb == eager[i].rgb) << "step " << i;
    }
}

TEST(NoDisplay, TheProgramSaysSoInOneLineAndFails) {
    for (const char* driver : {"SDL_VIDEODRIVER", "SDL_VIDEODRIVER=offscreen", "SDL_VIDEODRIVER=dummy"}) {
        const x11test::Result r = x11test::Run({QUORVALENE_EXE}, {"DISPLAY", "WAYLAND_DISPLAY", driver});
        EXPECT_NE(r.status, 0) << driver;
        EXPECT_FALSE(r.err.empty()) << driver;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
    }
    // Without any display variable it names both kinds of display.
    const x11test::Result r = x11test::Run({QUORVALENE_EXE}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_NE(r.err.find("DISPLAY (X11)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("WAYLAND_DISPLAY (Wayland)"), std::string::npos) << r.err;
}

}  // namespace
