// The real window on screens of another scale: under Xvfb with Xft.dpi 192
// and on headless sway at scale 2 (and 1.5). The window is 320 x 240 in the
// desktop's units and its pixels are the replay tool's frame at its size in
// device pixels; clicks just beside and just inside the square's outline
// pick as they do at scale 1; a drag of N logical pixels turns the camera
// as N pixels do at scale 1; a window moved between outputs of scale 1 and
// 2 follows; and the window names the installed menu entry and shows the
// icon.
#include "wayland_pointer.h"
#include "wayland_probe.h"
#include <x11_client.h>
#include <xvfb_suite.h>

#include <png_file.h>
#include <replay/temp_dir.h>
#include <sway_session.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using nlohmann::json;

// The program's frame and camera for an input script, from the replay tool.
struct Replayed {
    replay::Image frame;
    json state;
};

Replayed Replay(const std::vector<std::string>& lines) {
    replay_test::TempDir dir;
    {
        std::ofstream script(dir / "input.replay");
        for (const std::string& line : lines) script << line << "\n";
        script << "state\nshot expected.png\n";
    }
    const x11test::Result r = x11test::Run({QUORVALENE_REPLAY_EXE, "--log", "--out", dir.path(), dir / "input.replay"});
    EXPECT_EQ(r.status, 0) << r.err;
    Replayed out;
    EXPECT_EQ(replay::ReadPng(dir / "expected.png", &out.frame), "");
    std::istringstream log(r.out);
    for (std::string line; std::getline(log, line);) out.state = json::parse(line, nullptr, false);
    return out;
}

// The opening lines of a script for a window of w x h device pixels at dpi.
std::vector<std::string> Opening(int w, int h, int dpi) {
    std::vector<std::string> lines{"dpi " + std::to_string(dpi), "frame"};
    if (w != 320 || h != 240) lines.insert(lines.end(), {"size " + std::to_string(w) + " " + std::to_string(h), "frame"});
    return lines;
}

// The first pixel of the square on row y, from the left; -1 for none.
int SquareEdge(const replay::Image& frame, int y) {
    for (int x = 0; x < frame.width; ++x) {
        if ((frame.at(x, y) & 0xFFFFFF) != 0x0000FF) return x;
    }
    return -1;
}

// The pixels of a and b that differ by more than `slack` in a channel; -1
// for pictures of different sizes.
long Difference(const replay::Image& a, const replay::Image& b, int slack = 0) {
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (std::size_t i = 0; i < a.argb.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((a.argb[i] >> shift) & 0xFF) - static_cast<int>((b.argb[i] >> shift) & 0xFF);
            if (d > slack || d < -slack) {
                ++n;
                break;
            }
        }
    }
    return n;
}

replay::Image FromX11(const x11test::Image& image) {
    replay::Image out;
    out.width = image.width;
    out.height = image.height;
    for (std::uint32_t p : image.rgb) out.argb.push_back(0xFF000000u | p);
    return out;
}

// --- X11 at Xft.dpi 192 ----------------------------------------------------------

class X11AtScale2 : public testsupport::XvfbSuite {
protected:
    void SetUp() override {
        XvfbSuite::SetUp();
        if (HasFatalFailure()) return;
        x11 = std::make_unique<x11test::X11Client>();
        ASSERT_TRUE(x11->Connected());
        x11->SetResources("Xft.antialias:\t1\nXft.dpi:\t192\n");
        program = std::make_unique<x11test::Program>(QUORVALENE_EXE, std::vector<std::string>{"SDL_VIDEODRIVER=x11", "GDK_SCALE"});
        window = x11->FindWindow(program->pid(), "Quorvalene");
        ASSERT_NE(window, 0ul);
    }

    void TearDown() override {
        if (window != 0 && program->Alive()) {
            x11->RequestClose(window);
            EXPECT_EQ(program->Wait(10000), 0);
        }
        if (x11 != nullptr) x11->SetResources("");
    }

    // Polls the window until it shows `expected` exactly.
    ::testing::AssertionResult Shows(const replay::Image& expected, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        long differing = -1;
        while (std::chrono::steady_clock::now() < deadline) {
            differing = Difference(FromX11(x11->Capture(window)), expected);
            if (differing == 0) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return ::testing::AssertionFailure() << (differing < 0 ? "another size than the picture"
                                                               : std::to_string(differing) + " pixels differ");
    }

    void Xdo(const std::vector<std::string>& args) { ASSERT_TRUE(x11test::Xdotool(args)); }
    void MoveTo(int x, int y) { Xdo({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)}); }

    std::unique_ptr<x11test::X11Client> x11;
    std::unique_ptr<x11test::Program> program;
    unsigned long window = 0;
};

TEST_F(X11AtScale2, TheWindowIsTwiceItsSizeAndShowsTheFrameOfThatSize) {
    int w = 0, h = 0;
    ASSERT_TRUE(x11->Size(window, &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_TRUE(Shows(Replay(Opening(640, 480, 192)).frame));
}

TEST_F(X11AtScale2, ClicksBesideAndInsideTheOutlinePickAsAtScale1) {
    std::vector<std::string> script = Opening(640, 480, 192);
    const Replayed first = Replay(script);
    ASSERT_TRUE(Shows(first.frame));
    const int y = 200;
    const int edge = SquareEdge(first.frame, y);
    ASSERT_GT(edge, 2);
    for (const auto& [x, hits] : {std::pair{edge - 2, false}, std::pair{edge + 1, true}}) {
        MoveTo(x, y);
        Xdo({"click", "1"});
        script.insert(script.end(), {"move " + std::to_string(x) + " " + std::to_string(y),
                                     "ldown " + std::to_string(x) + " " + std::to_string(y),
                                     "lup " + std::to_string(x) + " " + std::to_string(y), "frame"});
        const Replayed after = Replay(script);
        EXPECT_EQ(after.state["click"]["hit"], hits) << "at " << x;
        EXPECT_TRUE(Shows(after.frame)) << "after a click at " << x << ", " << y;
    }
}

TEST_F(X11AtScale2, ADragOfNLogicalPixelsTurnsTheCameraAsNPixelsAtScale1) {
    ASSERT_TRUE(Shows(Replay(Opening(640, 480, 192)).frame));
    // 60 logical pixels right and 10 down: 120 and 20 device pixels.
    MoveTo(200, 200);
    Xdo({"mousedown", "3"});
    MoveTo(320, 220);
    Xdo({"mouseup", "3"});
    std::vector<std::string> script = Opening(640, 480, 192);
    script.insert(script.end(), {"move 200 200", "rdown 200 200", "move 320 220", "frame", "rup 320 220", "frame"});
    const Replayed scaled = Replay(script);
    EXPECT_TRUE(Shows(scaled.frame));
    const Replayed plain = Replay({"frame", "move 100 100", "rdown 100 100", "move 160 110", "frame", "rup 160 110", "frame"});
    EXPECT_EQ(scaled.state["angle"], plain.state["angle"]);
    EXPECT_EQ(scaled.state["eye"], plain.state["eye"]);
    EXPECT_NEAR(plain.state["angle"].get<double>(), 60 * 0.005, 1e-6);
}

// A desktop that changes Xft.dpi while the program runs: the window takes
// the new scale at its next expose (or move), at its logical size.
TEST_F(X11AtScale2, ANewXftDpiWhileItRunsIsFollowed) {
    ASSERT_TRUE(Shows(Replay(Opening(640, 480, 192)).frame));
    x11->SetResources("Xft.dpi:\t96\n");
    x11->ClearAndExpose(window);
    std::vector<std::string> script = Opening(640, 480, 192);
    script.insert(script.end(), {"dpi 96", "size 320 240", "frame"});
    EXPECT_TRUE(Shows(Replay(script).frame));
    int w = 0, h = 0;
    ASSERT_TRUE(x11->Size(window, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

// A session recorded at scale 2 says so (dpi, the size in device pixels)
// and replays to the window's last frame: the drag turns as far there.
TEST_F(X11AtScale2, ARecordingReplaysToTheSameLastFrame) {
    x11->RequestClose(window);
    ASSERT_EQ(program->Wait(10000), 0);
    replay_test::TempDir dir;
    program = std::make_unique<x11test::Program>(QUORVALENE_EXE, std::vector<std::string>{"SDL_VIDEODRIVER=x11", "GDK_SCALE"},
                                                 std::vector<std::string>{"--record", dir / "session.replay"});
    window = x11->FindWindow(program->pid(), "Quorvalene");
    ASSERT_NE(window, 0ul);
    ASSERT_TRUE(Shows(Replay(Opening(640, 480, 192)).frame));
    MoveTo(200, 200);
    Xdo({"mousedown", "3"});
    MoveTo(330, 260);
    Xdo({"mouseup", "3"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const replay::Image shown = FromX11(x11->Capture(window));
    x11->RequestClose(window);
    ASSERT_EQ(program->Wait(10000), 0);
    window = 0;
    const x11test::Result r = x11test::Run({QUORVALENE_REPLAY_EXE, "--shot-last", dir / "last.png", dir / "session.replay"});
    ASSERT_EQ(r.status, 0) << r.err;
    replay::Image replayed;
    ASSERT_EQ(replay::ReadPng(dir / "last.png", &replayed), "");
    EXPECT_EQ(Difference(replayed, shown), 0);
    std::ifstream in(dir / "session.replay");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("dpi 192\n"), std::string::npos) << text.substr(0, 400);
}

TEST_F(X11AtScale2, TheWindowNamesTheMenuEntryAndShowsTheIcon) {
    const std::vector<std::string> wmClass = x11->Strings(window, "WM_CLASS");
    ASSERT_EQ(wmClass.size(), 2u);
    EXPECT_EQ(wmClass[0], QV_APP_ID);
    EXPECT_EQ(wmClass[1], QV_APP_ID);
    const std::vector<unsigned long> icon = x11->Cardinals(window, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u);
    ASSERT_EQ(icon.size(), 2 + icon[0] * icon[1]);
    // The installed icon's picture: blue, with the white square in it.
    replay::Image installed;
    ASSERT_EQ(replay::ReadPng(std::string(QUORVALENE_ICON_DIR) + "/hicolor/" + std::to_string(icon[0]) + "x" +
                                  std::to_string(icon[1]) + "/apps/" + QV_APP_ID + ".png",
                              &installed),
              "");
    for (std::size_t i = 0; i < installed.argb.size(); ++i) {
        ASSERT_EQ(icon[2 + i], installed.argb[i] | 0xFF000000u) << "pixel " << i;
    }
}

// --- Wayland ------------------------------------------------------------------------

class OnScaledSway : public ::testing::Test {
protected:
    void SetUp() override {
        sway = std::make_unique<testsupport::SwaySession>();
        ASSERT_TRUE(sway->Running()) << "sway cannot start here: " << sway->Error();
        probe = std::make_unique<e2e::Sway>(*sway);
    }

    void TearDown() override {
        if (program != nullptr && program->Alive()) {
            EXPECT_EQ(probe->Command("[pid=" + std::to_string(program->pid()) + "] kill"), "");
            EXPECT_EQ(program->Wait(10000), 0);
        }
    }

    // The program's environment on the compositor. Under the sanitizers the
    // Wayland and GL libraries SDL loads leave their own allocations at
    // exit, so the program's leak check is off, as in the other Wayland tests.
    std::vector<std::string> ProgramEnvironment() const {
        std::vector<std::string> env = sway->ClientEnvironment();
        if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
        return env;
    }

    void Start() {
        program = std::make_unique<x11test::Program>(QUORVALENE_EXE, ProgramEnvironment());
        const auto found = probe->WaitForWindow(program->pid(), "Quorvalene");
        ASSERT_TRUE(found.has_value()) << "no window titled Quorvalene appeared";
        area = *found;
    }

    // Polls the window's output pixels until they are `expected`: exactly,
    // or with at most `stray` pixels off by more than `slack`.
    ::testing::AssertionResult Shows(const replay::Image& expected, int slack = 0, long stray = 0,
                                     int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string error;
        long differing = -1;
        replay::Image shot;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto now = probe->Window(program->pid(), "Quorvalene")) area = *now;
            error = probe->Capture(area, &shot);
            if (error.empty() && (differing = Difference(shot, expected, slack)) >= 0 && differing <= stray) {
                return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ::testing::AssertionFailure() << "the window (" << area.width << "x" << area.height << ", read as "
                                             << shot.width << "x" << shot.height << ") "
                                             << (error.empty() ? "" : error + " ")
                                             << (differing < 0 ? std::string("has another size than the picture")
                                                               : std::to_string(differing) + " pixels differ");
    }

    // The pointer at logical point (x, y) of the client area.
    void PointAt(int x, int y) {
        if (pointer == nullptr) {
            // The layout's size in logical points: the outputs' rectangles.
            const x11test::Result r = x11test::Run({"swaymsg", "-s", sway->IpcSocket(), "-r", "-t", "get_outputs"});
            ASSERT_EQ(r.status, 0);
            int width = 0, height = 0;
            for (const json& output : json::parse(r.out)) {
                width = std::max(width, output["rect"]["x"].get<int>() + output["rect"]["width"].get<int>());
                height = std::max(height, output["rect"]["y"].get<int>() + output["rect"]["height"].get<int>());
            }
            pointer = std::make_unique<e2e::VirtualPointer>(sway->RuntimeDir() + "/" + sway->WaylandDisplay(), width, height);
            ASSERT_EQ(pointer->Error(), "");
        }
        ASSERT_TRUE(pointer->MoveTo(area.x + x, area.y + y));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Presses or releases; after a release the pointer leaves the window,
    // so its picture is not in the screenshots.
    void Button(const std::string& action, int button) {
        ASSERT_TRUE(pointer != nullptr);
        ASSERT_TRUE(pointer->Button(button, action == "press"));
        if (action == "release") {
            ASSERT_TRUE(pointer->MoveTo(0, 0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::unique_ptr<testsupport::SwaySession> sway;
    std::unique_ptr<e2e::Sway> probe;
    std::unique_ptr<x11test::Program> program;
    std::unique_ptr<e2e::VirtualPointer> pointer;
    e2e::ClientArea area;
};

struct ScaleCase {
    const char* scale;
    int dpi;
    int width, height;  // the window in device pixels
    // At a fractional scale SDL 2.26 draws a buffer of the window's device
    // pixels and has the compositor place it (wp_viewporter), which filters
    // it: edges are off by a little, a few pixels by more than a quarter.
    int slack;
    long stray;
};

class AtScale : public OnScaledSway, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(AtScale, TheWindowIsLogicalSizeAndShowsTheFrameAtItsDevicePixels) {
    const ScaleCase& c = GetParam();
    ASSERT_EQ(probe->Command(std::string("output HEADLESS-1 scale ") + c.scale), "");
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(area.width, 320);
    EXPECT_EQ(area.height, 240);
    const replay::Image expected = Replay(Opening(c.width, c.height, c.dpi)).frame;
    EXPECT_TRUE(Shows(expected, c.slack, c.stray));
    if (c.slack == 0) return;
    // Sharper than the logical frame scaled up by the compositor would be.
    replay::Image shot;
    ASSERT_EQ(probe->Capture(area, &shot), "");
    replay::Image logical = Replay(Opening(320, 240, 96)).frame;
    replay::Image upscaled = expected;
    for (int y = 0; y < upscaled.height; ++y) {
        for (int x = 0; x < upscaled.width; ++x) {
            upscaled.argb[static_cast<std::size_t>(y) * upscaled.width + x] =
                logical.at(x * 320 / upscaled.width, y * 240 / upscaled.height);
        }
    }
    EXPECT_LT(Difference(shot, expected, c.slack) * 4, Difference(upscaled, expected, c.slack));
}

TEST_P(AtScale, ClicksBesideAndInsideTheOutlinePickAsAtScale1) {
    const ScaleCase& c = GetParam();
    ASSERT_EQ(probe->Command(std::string("output HEADLESS-1 scale ") + c.scale), "");
    ASSERT_NO_FATAL_FAILURE(Start());
    std::vector<std::string> script = Opening(c.width, c.height, c.dpi);
    const Replayed first = Replay(script);
    ASSERT_TRUE(Shows(first.frame, c.slack, c.stray));
    // The pointer moves in logical points; the program sees device pixels.
    const double unit = c.dpi / 96.0;
    const int ly = 100;
    const int y = static_cast<int>(ly * unit);
    const int edge = SquareEdge(first.frame, y);
    ASSERT_GT(edge, 4);
    const int beside = static_cast<int>(edge / unit) - 1;
    const int inside = static_cast<int>(edge / unit) + 2;
    for (const auto& [lx, hits] : {std::pair{beside, false}, std::pair{inside, true}}) {
        PointAt(lx, ly);
        Button("press", 1);
        Button("release", 1);
        const std::string at = std::to_string(static_cast<int>(lx * unit)) + " " + std::to_string(y);
        script.insert(script.end(), {"move " + at, "ldown " + at, "lup " + at, "frame"});
        const Replayed after = Replay(script);
        EXPECT_EQ(after.state["click"]["hit"], hits) << "at logical " << lx;
        EXPECT_TRUE(Shows(after.frame, c.slack, c.stray)) << "after a click at logical " << lx << ", " << ly;
    }
}

TEST_P(AtScale, ADragOfNLogicalPixelsTurnsTheCameraAsNPixelsAtScale1) {
    const ScaleCase& c = GetParam();
    ASSERT_EQ(probe->Command(std::string("output HEADLESS-1 scale ") + c.scale), "");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Shows(Replay(Opening(c.width, c.height, c.dpi)).frame, c.slack, c.stray));
    PointAt(100, 100);
    Button("press", 3);
    PointAt(160, 110);  // 60 logical points right, 10 down
    Button("release", 3);
    const double unit = c.dpi / 96.0;
    const auto device = [&](int v) { return std::to_string(static_cast<int>(v * unit)); };
    std::vector<std::string> script = Opening(c.width, c.height, c.dpi);
    script.insert(script.end(), {"move " + device(100) + " " + device(100), "rdown " + device(100) + " " + device(100),
                                 "move " + device(160) + " " + device(110), "frame",
                                 "rup " + device(160) + " " + device(110), "frame"});
    const Replayed scaled = Replay(script);
    EXPECT_TRUE(Shows(scaled.frame, c.slack, c.stray));
    const Replayed plain = Replay({"frame", "move 100 100", "rdown 100 100", "move 160 110", "frame", "rup 160 110", "frame"});
    EXPECT_NEAR(scaled.state["angle"].get<double>(), plain.state["angle"].get<double>(), 1e-6);
    EXPECT_NEAR(scaled.state["eye"]["y"].get<double>(), plain.state["eye"]["y"].get<double>(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Sway, AtScale,
                         ::testing::Values(ScaleCase{"2", 192, 640, 480, 0, 0}, ScaleCase{"1.5", 144, 480, 360, 64, 100}),
                         [](const ::testing::TestParamInfo<ScaleCase>& p) { return "Dpi" + std::to_string(p.param.dpi); });

TEST_F(OnScaledSway, AWindowMovedBetweenOutputsOfScale1And2Follows) {
    ASSERT_EQ(probe->Command("create_output"), "");
    ASSERT_EQ(probe->Command("output HEADLESS-1 scale 1 position 0 0"), "");
    ASSERT_EQ(probe->Command("output HEADLESS-2 resolution 1024x768 scale 2 position 1024 0"), "");
    ASSERT_EQ(probe->Command("focus output HEADLESS-1"), "");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Shows(Replay(Opening(320, 240, 96)).frame));
    const std::string window = "[pid=" + std::to_string(program->pid()) + "] ";
    ASSERT_EQ(probe->Command(window + "move container to output HEADLESS-2"), "");
    EXPECT_TRUE(Shows(Replay(Opening(640, 480, 192)).frame));
    ASSERT_EQ(probe->Command(window + "move container to output HEADLESS-1"), "");
    std::vector<std::string> back = Opening(640, 480, 192);
    back.insert(back.end(), {"dpi 96", "size 320 240", "frame"});
    EXPECT_TRUE(Shows(Replay(back).frame));
}

// A touchpad swipe is as many wheel steps as the page makes of it, and a
// mouse's notch is still one: 30 finger scrolls of 4 points (120, 3 steps in
// the page), then one notch each way. The recording has the messages.
TEST_F(OnScaledSway, ATouchpadSwipeIsAFewStepsAndANotchIsOne) {
    replay_test::TempDir dir;
    program = std::make_unique<x11test::Program>(QUORVALENE_EXE, ProgramEnvironment(),
                                                 std::vector<std::string>{"--record", dir / "session.replay"});
    const auto found = probe->WaitForWindow(program->pid(), "Quorvalene");
    ASSERT_TRUE(found.has_value());
    area = *found;
    ASSERT_TRUE(Shows(Replay(Opening(320, 240, 96)).frame));
    PointAt(160, 120);
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(pointer->Scroll(4));
    ASSERT_TRUE(pointer->Scroll(15, 1));
    ASSERT_TRUE(pointer->Scroll(-15, -1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(probe->Command("[pid=" + std::to_string(program->pid()) + "] kill"), "");
    ASSERT_EQ(program->Wait(10000), 0);
    std::ifstream in(dir / "session.replay");
    std::vector<std::string> wheels;
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("wheel ");
        if (at != std::string::npos) wheels.push_back(line.substr(at));
    }
    EXPECT_EQ(wheels, (std::vector<std::string>{"wheel -120", "wheel -120", "wheel -120", "wheel -120", "wheel 120"}));
}

TEST_F(OnScaledSway, TheAppIdNamesTheInstalledMenuEntry) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const x11test::Result r = x11test::Run({"swaymsg", "-s", sway->IpcSocket(), "-r", "-t", "get_tree"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string("\"app_id\": \"") + QV_APP_ID + "\""), std::string::npos);
}

}  // namespace
