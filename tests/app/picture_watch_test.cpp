// A window whose picture the display refuses is said once per run of
// refusals, with the display's reason, not once a frame and not never.
#include <picture_watch.h>

#include <forwarding_backend.h>
#include <headless.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A display that takes or refuses each present as scripted.
class ScriptedPresents final : public win32::ForwardingBackend {
public:
    explicit ScriptedPresents(std::vector<bool> takes)
        : ForwardingBackend(headless::MakeBackend()), takes_(std::move(takes)) {}
    bool Present(HWND, const win32::FrameImage&) override { return next_ < takes_.size() && takes_[next_++]; }

private:
    std::vector<bool> takes_;
    std::size_t next_ = 0;
};

struct WatchCase {
    const char* name;
    std::vector<bool> takes;  // the display's answer to each present
    std::string reason;       // what the display says is wrong
    int said;                 // lines said
};

std::ostream& operator<<(std::ostream& out, const WatchCase& c) { return out << c.name; }

class PictureWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(PictureWatch, SaysOncePerRunOfRefusalsWithTheReason) {
    const WatchCase& c = GetParam();
    std::vector<std::string> lines;
    auto watch = app::WatchPictures(
        std::make_unique<ScriptedPresents>(c.takes), [&] { return c.reason; },
        [&](const std::string& line) { lines.push_back(line); });
    const std::uint32_t pixel = 0;
    win32::FrameImage frame;
    frame.pixels = &pixel;
    frame.width = 3840;
    frame.height = 2160;
    frame.pitchBytes = 3840 * 4;
    for (std::size_t i = 0; i < c.takes.size(); ++i) {
        EXPECT_EQ(watch->Present(reinterpret_cast<HWND>(1), frame), static_cast<bool>(c.takes[i])) << i;
    }
    ASSERT_EQ(static_cast<int>(lines.size()), c.said);
    const std::string why = c.reason.empty() ? "the display gave no reason" : c.reason;
    for (const std::string& line : lines) {
        EXPECT_EQ(line, "the window's 3840 x 2160 picture could not be made: " + why +
                            "; it is tried again as the window changes (a smaller window may show)");
    }
}

const WatchCase kCases[] = {
    {"AllTaken", {true, true, true}, "Out of memory", 0},
    {"RefusedFromTheStart", {false, false, false, false}, "Out of memory", 1},
    {"RefusedThenRecovered", {true, false, false, true, true}, "Out of memory", 1},
    {"TwoRunsOfRefusals", {false, false, true, false, false}, "Out of memory", 2},
    {"NoReasonGiven", {false}, "", 1},
};

INSTANTIATE_TEST_SUITE_P(Presents, PictureWatch, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
