// The real executable on a Wayland desktop: sway with its headless backend,
// the program started with WAYLAND_DISPLAY and no DISPLAY. The window shows
// the same pixels the headless program makes (the golden pictures), a resize
// from the compositor redraws it at the new size, closing it from the
// compositor ends the process with status 0, and a window SDL can give no
// surface ends the program with a one-line reason instead of running unseen.
#include "wayland_probe.h"
#include <x11_client.h>

#include <png_file.h>
#include <replay/temp_dir.h>
#include <sway_session.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// How far two pictures are apart: -1 for another size, else the number of
// pixels that differ.
long Difference(const replay::Image& a, const replay::Image& b) {
    if (a.width != b.width || a.height != b.height || a.argb.size() != b.argb.size()) return -1;
    long n = 0;
    for (std::size_t i = 0; i < a.argb.size(); ++i) n += (a.argb[i] & 0xFFFFFF) != (b.argb[i] & 0xFFFFFF);
    return n;
}

// The program's environment on the compositor. Under AddressSanitizer its
// leak check is left out here: SDL's Wayland driver and the software GL it
// loads keep allocations at exit in libraries unloaded by then, which no
// suppression can name. Every other error still stops the program, and the
// X11 runs and the in-process tests keep the leak check.
std::vector<std::string> ProgramEnvironment(const testsupport::SwaySession& sway) {
    std::vector<std::string> env = sway.ClientEnvironment();
    if (const char* asan = std::getenv("ASAN_OPTIONS")) {
        env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
    }
    return env;
}

replay::Image Golden(const std::string& name) {
    replay::Image image;
    const std::string error = replay::ReadPng(std::string(QUORVALENE_GOLDEN_DIR) + "/" + name, &image);
    EXPECT_EQ(error, "") << name;
    return image;
}

class OnSway : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sway_ = new testsupport::SwaySession; }
    static void TearDownTestSuite() {
        delete sway_;
        sway_ = nullptr;
    }

    void SetUp() override {
        // As the X11 tests do without Xvfb: a compositor that cannot start
        // fails the case with its reason, it is not passed over unseen.
        ASSERT_TRUE(sway_->Running()) << "sway cannot start here: " << sway_->Error();
        probe_ = std::make_unique<e2e::Sway>(*sway_);
    }

    void TearDown() override {
        if (program_ != nullptr && program_->Alive()) {
            EXPECT_EQ(probe_->Command("[pid=" + std::to_string(program_->pid()) + "] kill"), "");
            EXPECT_EQ(program_->Wait(10000), 0);
        }
    }

    // Starts the program on the compositor and waits for its window.
    void Start() {
        program_ = std::make_unique<x11test::Program>(QUORVALENE_EXE, ProgramEnvironment(*sway_));
        ASSERT_GT(program_->pid(), 0);
        const auto area = probe_->WaitForWindow(program_->pid(), "Quorvalene");
        ASSERT_TRUE(area.has_value()) << "no window titled Quorvalene appeared";
        area_ = *area;
    }

    // Polls the client area until it shows `expected` exactly (the first
    // frames may still be on their way); false with the last difference.
    ::testing::AssertionResult Shows(const replay::Image& expected, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string error;
        long differing = -1;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto area = probe_->Window(program_->pid(), "Quorvalene")) area_ = *area;
            replay::Image shot;
            error = probe_->Capture(area_, &shot);
            if (error.empty()) {
                differing = Difference(shot, expected);
                if (differing == 0) return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ::testing::AssertionFailure()
               << "the window at " << area_.x << "," << area_.y << " " << area_.width << "x" << area_.height
               << (error.empty() ? "" : " could not be read: " + error)
               << (differing < 0 ? std::string(" has another size than the picture")
                                 : " differs in " + std::to_string(differing) + " pixels");
    }

    static testsupport::SwaySession* sway_;
    std::unique_ptr<e2e::Sway> probe_;
    std::unique_ptr<x11test::Program> program_;
    e2e::ClientArea area_;
};

testsupport::SwaySession* OnSway::sway_ = nullptr;

TEST_F(OnSway, TheWindowShowsTheDefaultFrameBitForBit) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(area_.width, 320);
    EXPECT_EQ(area_.height, 240);
    EXPECT_TRUE(Shows(Golden("default_view.png")));
}

TEST_F(OnSway, AResizeFromTheCompositorRedrawsAtTheNewSize) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Shows(Golden("default_view.png")));
    ASSERT_EQ(probe_->Command("[pid=" + std::to_string(program_->pid()) + "] resize set 640 360"), "");
    EXPECT_TRUE(Shows(Golden("resize_640x360.png")));
    EXPECT_EQ(area_.width, 640);
    EXPECT_EQ(area_.height, 360);
}

TEST_F(OnSway, ClosingItFromTheCompositorEndsItWithStatus0) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Shows(Golden("default_view.png")));
    ASSERT_EQ(probe_->Command("[title=\"^Quorvalene$\"] kill"), "");
    EXPECT_EQ(program_->Wait(10000), 0);
    EXPECT_FALSE(probe_->Window(program_->pid(), "Quorvalene").has_value());
}

// SDL_FRAMEBUFFER_ACCELERATION=0 takes away the only way SDL has to give a
// Wayland window a surface: the window could never show a frame.
TEST_F(OnSway, AWindowThatCanNeverBeShownEndsTheProgramWithOneLine) {
    std::vector<std::string> env = ProgramEnvironment(*sway_);
    env.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
    const x11test::Result r = x11test::Run({QUORVALENE_EXE}, env, 20000);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, -1) << "it did not end by itself";
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("quorvalene: the Wayland display gives the window no surface"), std::string::npos)
        << r.err;
}

// A compositor that goes away is a lost display, not the user closing the
// window: status 1, one line, and a recording that says so.
class LostCompositor : public ::testing::TestWithParam<int> {};

TEST_P(LostCompositor, EndsTheProgramWithStatus1AndTheRecordingSaysTheDisplayWasLost) {
    testsupport::SwaySession sway;
    ASSERT_TRUE(sway.Running()) << "sway cannot start here: " << sway.Error();
    e2e::Sway probe(sway);
    replay_test::TempDir dir;
    const std::string recording = dir / "session.replay";
    const std::string err = dir / "stderr.txt";
    x11test::Program program("/bin/sh", ProgramEnvironment(sway),
                             {"-c", "exec \"$0\" --record \"$1\" 2>\"$2\"", QUORVALENE_EXE, recording, err});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(probe.WaitForWindow(program.pid(), "Quorvalene").has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // in its loop, presenting
    ASSERT_EQ(kill(sway.Pid(), GetParam()), 0);
    EXPECT_EQ(program.Wait(10000), 1);
    std::ifstream errIn(err);
    std::stringstream read;
    read << errIn.rdbuf();
    const std::string said = read.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("quorvalene: the display was lost (WAYLAND_DISPLAY=", 0), 0u) << said;
    std::ifstream recIn(recording);
    std::string line, lastLine;
    while (std::getline(recIn, line)) lastLine = line;
    EXPECT_EQ(lastLine.rfind("# the display was lost (WAYLAND_DISPLAY=", 0), 0u) << lastLine;
}

INSTANTIATE_TEST_SUITE_P(Signals, LostCompositor, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGTERM ? "SIGTERM" : "SIGKILL");
                         });

}  // namespace
