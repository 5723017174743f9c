// Replays of the real program: input reaches it the way a user's would, the
// log and the pictures agree with each other, and failures stop the run at
// the right line without leaving files behind.
#include "gif_reader.h"
#include "temp_dir.h"

#include <replay_runner.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using replay::Image;
using replay_test::Json;
using replay_test::RunScript;
using replay_test::Shot;
using replay_test::TempDir;

// Packed as alpha, red, green, blue from the top byte down. Before a click recolours the square,
// the pictures consist of these two colours alone, which the tests use to account for each pixel.
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Exact match, alpha included; a blended edge pixel would count as neither colour.
std::size_t Count(const Image& image, std::uint32_t color) {
    return static_cast<std::size_t>(std::count(image.argb.begin(), image.argb.end(), color));
}

// JSON numbers are read as double. Narrowing them lets the tests compare at float precision,
// without a tolerance where the result should be exact.
float Number(const Json& j) { return static_cast<float>(j.get<double>()); }

TEST(ReplayRunTest, ClickOnTheSquareRecoloursItInTheLogAndTheShot) {
    TempDir dir;
    // Two state lines bracket the click and two shots bracket its drawing. The second state comes
    // before the second frame, so the log must show the new colour before the screen does.
    const auto run = RunScript(
        "frame\nshot before.png\nstate\n"
        "ldown 160 100\nlup 160 100\nstate\nframe\nshot after.png\n",
        dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.line << ": " << run.result.reason;
    ASSERT_EQ(run.states.size(), 2u);

    for (int i = 0; i < 4; ++i) EXPECT_EQ(run.states[0].at("colors").at(i), "#FFFFFFFF");
    const Json& click = run.states[1].at("click");
    EXPECT_EQ(click.at("clicks").get<double>(), 1);
    EXPECT_TRUE(click.at("hit").get<bool>());
    // Either triangle will do; a miss is logged as -1, as the next test expects.
    EXPECT_TRUE(click.at("triangle").get<double>() == 0 || click.at("triangle").get<double>() == 1);
    EXPECT_EQ(Number(click.at("point").at("y")), 0.0f);  // on the ground plane
    EXPECT_GE(Number(click.at("point").at("x")), 0.0f);
    EXPECT_LE(Number(click.at("point").at("x")), 1.0f);
    EXPECT_GE(Number(click.at("point").at("z")), 0.0f);
    EXPECT_LE(Number(click.at("point").at("z")), 1.0f);
    EXPECT_GT(Number(click.at("distance")), 0.0f);

    // All four colour entries must be equal: with one flat colour, the pixel at the click and the
    // pixel count can be compared exactly with the logged value.
    const std::uint32_t color = replay_test::Color(run.states[1].at("colors").at(0));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(run.states[1].at("colors").at(i), run.states[1].at("colors").at(0));
    EXPECT_EQ(color >> 24, 0xFFu);  // opaque
    EXPECT_NE(color, kWhite);

    const Image before = Shot(dir / "before.png");
    const Image after = Shot(dir / "after.png");
    EXPECT_EQ(before.at(160, 100), kWhite);
    EXPECT_EQ(after.at(160, 100), color);
    // Recolouring covers the same pixels: the square neither moved nor grew.
    EXPECT_GT(Count(before, kWhite), 0u);
    EXPECT_EQ(Count(after, color), Count(before, kWhite));
    EXPECT_EQ(Count(after, kBlue), Count(before, kBlue));
    // White and blue add up to the whole picture, so there are no blended pixels that the two
    // counts above would miss.
    EXPECT_EQ(Count(before, kWhite) + Count(before, kBlue), before.argb.size());
}

TEST(ReplayRunTest, ClickBesideTheSquareChangesNothing) {
    TempDir dir;
    const auto run = RunScript("frame\nshot a.png\nldown 10 10\nlup 10 10\nframe\nshot b.png\nstate\n", dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.reason;
    ASSERT_EQ(run.states.size(), 1u);
    // A miss still counts as a click; what tells it apart is hit being false, triangle -1 and the
    // unchanged white.
    EXPECT_EQ(run.states[0].at("click").at("clicks").get<double>(), 1);
    EXPECT_FALSE(run.states[0].at("click").at("hit").get<bool>());
    EXPECT_EQ(run.states[0].at("click").at("triangle").get<double>(), -1);
    EXPECT_EQ(run.states[0].at("colors").at(0), "#FFFFFFFF");
    EXPECT_EQ(Shot(dir / "a.png").argb, Shot(dir / "b.png").argb);
}

class FrameCountTest : public ::testing::TestWithParam<int> {};

TEST_P(FrameCountTest, FrameNPresentsExactlyNFrames) {
    TempDir dir;
    const int n = GetParam();
    const auto run = RunScript("state\nframe " + std::to_string(n) + "\nstate\nmove 5 5\nstate\n", dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.reason;
    ASSERT_EQ(run.states.size(), 3u);
    // The difference between two states, so frames presented before the script's first line do not
    // matter.
    EXPECT_EQ(run.states[1].at("frames").get<double>() - run.states[0].at("frames").get<double>(), n);
    EXPECT_EQ(run.states[2].at("frames").get<double>(), run.states[1].at("frames").get<double>());  // input draws nothing
    // The runner's count and the program's own must agree, so no presentation goes unseen by
    // either.
    EXPECT_EQ(static_cast<double>(run.result.presents), run.states[2].at("frames").get<double>());
}

INSTANTIATE_TEST_SUITE_P(Counts, FrameCountTest, ::testing::Values(1, 2, 7));

// Each command sees everything before it handled, but the screen changes
// only when a frame is drawn.
TEST(ReplayRunTest, StateSeesInputAtOnceThePictureAfterAFrame) {
    TempDir dir;
    // Shot b is taken in the middle, after the drag but before a frame. It must equal a although
    // the state already shows the new angle; c, after the frame, must differ.
    const auto run = RunScript(
        "frame\nshot a.png\nrdown 100 120\nmove 180 120\nstate\nshot b.png\n"
        "rup 180 120\nstate\nframe\nshot c.png\n",
        dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.reason;
    ASSERT_EQ(run.states.size(), 2u);
    EXPECT_TRUE(run.states[0].at("dragging").get<bool>());
    EXPECT_GT(Number(run.states[0].at("angle")), 0.0f);
    EXPECT_FALSE(run.states[1].at("dragging").get<bool>());
    EXPECT_EQ(run.states[1].at("angle"), run.states[0].at("angle"));
    EXPECT_EQ(Shot(dir / "a.png").argb, Shot(dir / "b.png").argb);
    EXPECT_NE(Shot(dir / "a.png").argb, Shot(dir / "c.png").argb);
}

class OrbitTest : public ::testing::TestWithParam<int> {};

// Dragging the same distance left or right turns the eye by opposite angles
// about the vertical axis: x mirrored, height and depth the same.
TEST_P(OrbitTest, LeftAndRightDragsMirrorTheEye) {
    const int pixels = GetParam();
    auto drag = [](int dx) {
        TempDir dir;
        // The button is released at (0, 0) in both runs. If the release moved the camera, both
        // would be pulled the same way and the mirror symmetry would fail.
        return RunScript("rdown 160 120\nmove " + std::to_string(160 + dx) + " 120\nrup 0 0\nstate\n", dir.path());
    };
    const auto right = drag(pixels);
    const auto left = drag(-pixels);
    ASSERT_TRUE(right.result.ok && left.result.ok);
    ASSERT_EQ(right.states.size(), 1u);
    ASSERT_EQ(left.states.size(), 1u);
    const Json& r = right.states[0];
    const Json& l = left.states[0];
    EXPECT_GT(Number(r.at("angle")), 0.0f);
    // Equality without a tolerance: the two runs must reach the same float values with opposite
    // signs.
    EXPECT_EQ(Number(r.at("angle")), -Number(l.at("angle")));
    EXPECT_EQ(Number(r.at("eye").at("x")), -Number(l.at("eye").at("x")));
    EXPECT_EQ(Number(r.at("eye").at("y")), Number(l.at("eye").at("y")));
    EXPECT_EQ(Number(r.at("eye").at("z")), Number(l.at("eye").at("z")));
    // The orbit keeps the eye's distance from the vertical axis.
    EXPECT_NEAR(std::hypot(Number(r.at("eye").at("x")), Number(r.at("eye").at("z"))), std::fabs(Number(r.at("distance"))), 1e-5);
}

// With 300 the pointer ends at 460 or -140, outside the 320-wide window, so the drag has to go on
// past both edges.
INSTANTIATE_TEST_SUITE_P(Pixels, OrbitTest, ::testing::Values(40, 300));

// The move after the loss would turn the camera if the drag were still on, so angle 0 and dragging
// false together show that it ended without a `rup`.
TEST(ReplayRunTest, CaptureLostEndsTheDrag) {
    TempDir dir;
    const auto run = RunScript("rdown 100 120\ncapture-lost\nmove 200 120\nstate\n", dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.reason;
    ASSERT_EQ(run.states.size(), 1u);
    EXPECT_FALSE(run.states[0].at("dragging").get<bool>());
    EXPECT_EQ(Number(run.states[0].at("angle")), 0.0f);
}

TEST(ReplayRunTest, WheelStepsAwayAndBackReturnToTheStart) {
    TempDir dir;
    std::string script = "state\n";
    for (int i = 0; i < 5; ++i) script += "wheel 120\n";
    script += "state\n";
    for (int i = 0; i < 5; ++i) script += "wheel -120\n";
    script += "state\n";
    const auto run = RunScript(script, dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.reason;
    ASSERT_EQ(run.states.size(), 3u);
    // Five steps make 2.5, that is 0.5 for each 120. The way back is compared exactly, so no
    // rounding may build up.
    EXPECT_FLOAT_EQ(Number(run.states[1].at("distance")) - Number(run.states[0].at("distance")), 2.5f);
    EXPECT_EQ(run.states[2].at("distance"), run.states[0].at("distance"));
    EXPECT_EQ(run.states[2].at("eye").at("z"), run.states[0].at("eye").at("z"));
}

// Shot and client size are separate columns because they part when minimised: the client area is 0
// x 0 while the shot is still 320 x 240.
struct SizeCase {
    const char* name;
    const char* script;
    int shotWidth, shotHeight;
    int clientWidth, clientHeight;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.name; }

const SizeCase kSizes[] = {
    {"640 x 360", "size 640 360\nframe\nshot s.png\nstate\n", 640, 360, 640, 360},
    // Minimised, the device keeps its size.
    {"minimised", "size 0 0\nframe\nshot s.png\nstate\n", 320, 240, 0, 0},
    {"minimised then 200 x 100", "size 0 0\nframe\nsize 200 100\nframe\nshot s.png\nstate\n", 200, 100, 200, 100},
    {"1 x 1", "size 1 1\nframe\nshot s.png\nstate\n", 1, 1, 1, 1},
};

class SizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTest, ShotsFollowTheWindowSize) {
    TempDir dir;
    const SizeCase& c = GetParam();
    const auto run = RunScript(c.script, dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.reason;
    const Image shot = Shot(dir / "s.png");
    EXPECT_EQ(shot.width, c.shotWidth);
    EXPECT_EQ(shot.height, c.shotHeight);
    ASSERT_EQ(run.states.size(), 1u);
    EXPECT_EQ(run.states[0].at("client").at("width").get<double>(), c.clientWidth);
    EXPECT_EQ(run.states[0].at("client").at("height").get<double>(), c.clientHeight);
    EXPECT_EQ(Count(shot, kBlue) + Count(shot, kWhite), shot.argb.size());  // nothing but the scene
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeTest, ::testing::ValuesIn(kSizes));

// A size the device cannot hold leaves the program without one: frames
// then present nothing, shots keep showing the last picture, and the next
// resize brings the device back.
TEST(ReplayRunTest, WithoutADeviceNothingIsPresentedAndTheRunGoesOn) {
    TempDir dir;
    const auto run = RunScript(
        "frame\nsize 16384 16384\nframe 3\nstate\nshot s.png\nsize 200 100\nframe\nstate\nshot t.png\n",
        dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.line << ": " << run.result.reason;
    ASSERT_EQ(run.states.size(), 2u);
    // One frame from before the failed resize; the three requested without a device add nothing.
    // After the resize to 200 x 100 one more makes 2.
    EXPECT_EQ(run.states[0].at("frames").get<double>(), 1);
    EXPECT_TRUE(run.states[0].at("colors").is_null());  // no square without a device
    EXPECT_EQ(run.states[1].at("frames").get<double>(), 2);
    EXPECT_TRUE(run.states[1].at("colors").is_array());
    EXPECT_EQ(Shot(dir / "s.png").width, 320);
    EXPECT_EQ(Shot(dir / "t.png").width, 200);
}

struct FailureCase {
    const char* name;
    const char* script;
    int line;
    const char* reason;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

const FailureCase kFailures[] = {
    {"shot before any frame", "shot early.png\nframe\nshot after.png\n", 1, "no frame has been presented"},
    {"shot onto a folder", "frame\nshot taken.png\nshot after.png\n", 2, "cannot write"},
    {"GIF without frames", "gif-start a.gif\ngif-end\nframe\nshot after.png\n", 2, "no frame was presented"},
    {"GIF across a resize", "gif-start a.gif\nframe\nsize 100 100\nframe\nshot after.png\n", 1, "changed size"},
    {"GIF onto a folder", "gif-start taken.gif\nframe\ngif-end\nshot after.png\n", 3, "cannot write"},
};

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, StopsAtTheLineAndLeavesNothing) {
    const FailureCase& c = GetParam();
    TempDir dir;
    // Both folders exist in each case, needed or not, so one expected listing fits all. Each
    // script ends with `shot after.png`; its absence from the listing shows that the run stopped
    // before that line.
    std::filesystem::create_directory(dir / "taken.png");
    std::filesystem::create_directory(dir / "taken.gif");
    const auto run = RunScript(c.script, dir.path());
    EXPECT_FALSE(run.result.ok) << c.name;
    EXPECT_EQ(run.result.line, c.line) << c.name;
    EXPECT_NE(run.result.reason.find(c.reason), std::string::npos) << c.name << ": " << run.result.reason;
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"taken.gif", "taken.png"})) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureTest, ::testing::ValuesIn(kFailures));

TEST(ReplayRunTest, SameScriptSamePicturesAndLog) {
    const std::string script =
        "rdown 100 100\nmove 160 80\nrup 160 80\nwheel 120\nframe 2\nldown 160 110\nlup 160 110\n"
        "frame\nshot a.png\nstate\n";
    TempDir first, second;
    const auto a = RunScript(script, first.path());
    const auto b = RunScript(script, second.path());
    ASSERT_TRUE(a.result.ok && b.result.ok);
    EXPECT_EQ(Shot(first / "a.png").argb, Shot(second / "a.png").argb);
    ASSERT_EQ(a.states.size(), 1u);
    ASSERT_EQ(b.states.size(), 1u);
    EXPECT_EQ(a.states[0].at("colors").at(0), b.states[0].at("colors").at(0));
    EXPECT_EQ(a.states[0].at("eye").at("x"), b.states[0].at("eye").at("x"));
}

// The log's click distance is the eye's distance to the logged hit point
// (along the normalised ray), for clicks off the centre of the view and
// after the camera has moved; both points come from the same state line.
TEST(ReplayRunTest, TheLoggedDistanceIsTheEyesDistanceToTheHitPoint) {
    TempDir dir;
    std::string script = "frame\n";
    // Off-centre points, because at the centre of the view the depth and the distance along the
    // ray would agree and hide a mix-up.
    const std::pair<int, int> clicks[] = {{110, 115}, {195, 88}, {130, 108}, {190, 92}};
    for (const auto& [x, y] : clicks) {
        script += "ldown " + std::to_string(x) + " " + std::to_string(y) + "\nlup " + std::to_string(x) + " " +
                  std::to_string(y) + "\nstate\nframe\n";
    }
    // A fifth click, after a drag has moved the eye, so a distance computed from the starting
    // position would show.
    script += "rdown 160 120\nmove 190 110\nrup 190 110\nframe\nldown 120 112\nlup 120 112\nstate\n";
    const auto run = RunScript(script, dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.line << ": " << run.result.reason;
    ASSERT_EQ(run.states.size(), std::size(clicks) + 1);
    int hits = 0;
    for (const Json& state : run.states) {
        const Json& click = state.at("click");
        // Misses have no distance to check. The count at the end keeps the test from passing by
        // skipping: at least four of the five clicks must hit.
        if (!click.at("hit").get<bool>()) continue;
        ++hits;
        const Json& point = click.at("point");
        const Json& eye = state.at("eye");
        const double dx = point.at("x").get<double>() - eye.at("x").get<double>();
        const double dy = point.at("y").get<double>() - eye.at("y").get<double>();
        const double dz = point.at("z").get<double>() - eye.at("z").get<double>();
        const double expected = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The tolerance is relative: at a distance of 5 it allows 0.0005.
        EXPECT_NEAR(click.at("distance").get<double>(), expected, 1e-4 * expected)
            << state.at("line").get<int>();
    }
    EXPECT_GE(hits, 4);
}

// A recording holds every distinct frame presented while it ran, the last
// one being what a shot at the end shows; one left open is finished at the
// end of the script.
TEST(ReplayRunTest, GifHoldsThePresentedFrames) {
    for (const char* end : {"gif-end\n", ""}) {
        TempDir dir;
        // Six frames are presented while recording: one unchanged, one after the click, one after
        // the first move and three after the second. Equal neighbours share a GIF frame, so four
        // remain, with delays 3, 3, 3 and 3 * 3 = 9. first.png is shot before the recording
        // starts, but nothing changes until its first frame, so the two must match.
        const auto run = RunScript(std::string("frame\nshot first.png\ngif-start sub/m.gif 3\nframe\n"
                                               "ldown 160 100\nlup 160 100\nframe\nstate\n"
                                               "rdown 100 120\nmove 140 120\nframe\nmove 180 110\n"
                                               "frame 3\nshot last.png\n") + end,
                                   dir.path());
        ASSERT_TRUE(run.result.ok) << run.result.reason;
        replay_test::GifMovie movie;
        ASSERT_EQ(replay_test::ReadGif(dir / "sub/m.gif", &movie), "");
        ASSERT_EQ(run.states.size(), 1u);
        ASSERT_TRUE(run.states[0].at("click").at("hit").get<bool>());
        ASSERT_EQ(movie.frames.size(), 4u) << "unchanged, the click, two orbit steps";
        EXPECT_EQ(movie.frames.front().argb, Shot(dir / "first.png").argb);
        EXPECT_EQ(movie.frames.back().argb, Shot(dir / "last.png").argb);
        EXPECT_EQ(movie.delays, (std::vector<int>{3, 3, 3, 9}));
        // A set drops duplicates, so equal sizes mean no two frames of the movie are the same
        // picture, neighbours or not.
        std::set<std::vector<std::uint32_t>> distinct;
        for (const Image& frame : movie.frames) distinct.insert(frame.argb);
        EXPECT_EQ(distinct.size(), movie.frames.size());
    }
}

// `after N`: a move that comes while the one before it still waits in the
// queue replaces it, as the window layer keeps only the newest of
// consecutive moves; one that comes after it was handled is a step of its
// own. The two outcomes differ in the eye's float rounding.
struct AfterCase {
    const char* second;  // the line after "move 103 101"
    // True when only the second move is handled; false when both are, one after the other.
    bool merged;
};

std::ostream& operator<<(std::ostream& out, const AfterCase& c) { return out << c.second; }

class AfterTest : public ::testing::TestWithParam<AfterCase> {};

// Turns the one state into text for comparison. Dumped numbers keep differences in the last
// digits, which is where the two outcomes part, and the frame count is included so that an extra
// frame shows too. A run that did not log exactly one state gives a fixed text instead.
std::string EyeAndAngle(const replay_test::Replay& run) {
    if (run.states.size() != 1) return "no state";
    const Json& s = run.states[0];
    return s.at("eye").dump() + " " + s.at("angle").dump() + " frames " + s.at("frames").dump();
}

TEST_P(AfterTest, AMoveThatArrivesWhileTheLastWaitsReplacesIt) {
    TempDir dir;
    const std::string start = "rdown 100 100\n";
    const std::string end = "\nframe\nstate\n";
    // The two reference outcomes: one move only, and two moves of which the first is handled
    // before the second arrives.
    const std::string merged = EyeAndAngle(RunScript(start + "move 106 102" + end, dir.path()));
    const std::string stepped = EyeAndAngle(RunScript(start + "move 103 101\nmove 106 102" + end, dir.path()));
    // Also stops the test when neither reference run logged its state, since both would then give
    // "no state".
    ASSERT_NE(merged, stepped) << "the case cannot tell the two apart";
    const auto run = RunScript(start + "move 103 101\n" + GetParam().second + end, dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.reason;
    EXPECT_EQ(EyeAndAngle(run), GetParam().merged ? merged : stepped);
}

// N counts the program's looks at the queue. The last row, without `after`, must give the same
// result as N = 2.
const AfterCase kAfterCases[] = {
    {"after 0 move 106 102", true},  // the same look
    {"after 1 move 106 102", true},  // GetMessageA's look, before it takes the first
    {"after 2 move 106 102", false}, // the first has been handled
    {"move 106 102", false},         // waits until it has
};

INSTANTIATE_TEST_SUITE_P(Looks, AfterTest, ::testing::ValuesIn(kAfterCases));

// A pause takes no look and delivers nothing: with one before every line
// the replay merges the same moves and draws the same frames.
TEST_P(AfterTest, PausesChangeNothingInAReplay) {
    TempDir dir;
    const std::string start = "rdown 100 100\n";
    const std::string end = "\nframe\nstate\n";
    const auto plain = RunScript(start + "move 103 101\n" + GetParam().second + end, dir.path());
    const auto paused = RunScript("pause 250\n" + start + "pause 40\nmove 103 101\npause 3600000\n" +
                                      GetParam().second + "\npause 17\nframe\npause 1\nstate\npause 9\n",
                                  dir.path());
    ASSERT_TRUE(paused.result.ok) << paused.result.reason;
    EXPECT_EQ(EyeAndAngle(paused), EyeAndAngle(plain));
}

TEST(ReplayRunTest, AfterKeepsEventsOfOneLookInOneFrame) {
    // Two clicks on the square in one look are handled before the same
    // frame: two colours, one frame.
    TempDir dir;
    // Without `after`, each event would wait until the one before it was handled. With `after 0`
    // they queue up together, and unlike moves none may replace another, so clicks must reach 2.
    // frames reaches 2 as well: the one on the first line and the one drawn after all four events.
    const auto run = RunScript("frame\nldown 160 100\nafter 0 lup 160 100\nafter 0 ldown 160 100\n"
                               "after 0 lup 160 100\nframe\nstate\n",
                               dir.path());
    ASSERT_TRUE(run.result.ok) << run.result.reason;
    ASSERT_EQ(run.states.size(), 1u);
    EXPECT_EQ(run.states[0].at("click").at("clicks"), 2);
    EXPECT_EQ(run.states[0].at("frames"), 2);
}

// --shot-last and --gif-all: the whole run's outputs, without a line in the
// script for them.
TEST(ReplayRunTest, ShotLastIsTheFinalFrameAndGifAllHoldsEveryOne) {
    TempDir dir;
    // Presented are one white frame, two recoloured ones and one at 160 x 120. --gif-all joins the
    // equal pair, so it holds three pictures with delays of 1, 2 and 1 times kGifAllDelay.
    const auto run = RunScript("frame\nldown 160 100\nlup 160 100\nframe 2\nshot end.png\nsize 160 120\n"
                               "frame\nshot small.png\n",
                               dir.path(), dir / "last.png", dir / "all.gif");
    ASSERT_TRUE(run.result.ok) << run.result.reason;
    EXPECT_EQ(Shot(dir / "last.png").argb, Shot(dir / "small.png").argb);
    replay_test::GifMovie movie;
    ASSERT_EQ(replay_test::ReadGif(dir / "all.gif", &movie), "");
    ASSERT_EQ(movie.frames.size(), 3u) << "white, recoloured, smaller";
    EXPECT_EQ(movie.frames[1].argb, Shot(dir / "end.png").argb);
    // Frames of another size are scaled to the first's.
    EXPECT_EQ(movie.frames[2].width, 320);
    EXPECT_EQ(movie.frames[2].argb, replay::Resized(Shot(dir / "small.png"), 320, 240).argb);
    EXPECT_EQ(movie.delays, (std::vector<int>{replay::kGifAllDelay, 2 * replay::kGifAllDelay,
                                              replay::kGifAllDelay}));
}

TEST(ReplayRunTest, ShotLastWithoutAFrameOrAFolderFailsAndLeavesNothing) {
    TempDir dir;
    // A comment is a valid script without commands, so the failure comes from --shot-last alone
    // and not from the parser.
    const auto none = RunScript("# nothing presented\n", dir.path(), dir / "last.png");
    EXPECT_FALSE(none.result.ok);
    EXPECT_NE(none.result.reason.find("--shot-last: no frame was presented"), std::string::npos)
        << none.result.reason;
    // Both outputs point into a folder that does not exist. The check asks only for "--", so
    // either option may be the one named.
    const auto nowhere = RunScript("frame\n", dir.path(), dir / "missing/last.png", dir / "missing/all.gif");
    EXPECT_FALSE(nowhere.result.ok);
    EXPECT_NE(nowhere.result.reason.find("--"), std::string::npos) << nowhere.result.reason;
    // Covers both runs, as they share the folder.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

}  // namespace
