// The backends that wrap another (the session recorder, the replay tool's,
// the reliability tests' scripted one) hand on what they do not watch: why a
// window could not be made, and whether it can be seen. A wrapper that
// answers for itself there hides a refused window's reason, or makes a
// device draw frames nobody can see.
#include <session_recorder.h>

#include <forwarding_backend.h>
#include <headless.h>
#include <main_frame.h>
#include <replay_backend.h>
#include <reliability/scripted_backend.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

constexpr char kWhy[] = "the display refused the window";

// A display that refuses windows, with a reason, and shows nothing.
class RefusingDisplay final : public win32::ForwardingBackend {
public:
    RefusingDisplay() : ForwardingBackend(headless::MakeBackend()) {}
    bool CreateNativeWindow(HWND, const char*, int, int) override { return false; }
    std::string LastError() const override { return kWhy; }
    bool NativeWindowVisible(HWND) override { return false; }
};

struct WrapperCase {
    const char* name;
    std::function<std::unique_ptr<win32::Backend>(std::unique_ptr<win32::Backend>)> wrap;
    bool visible;  // what the wrapper answers for a window its display hides
};

std::ostream& operator<<(std::ostream& out, const WrapperCase& c) { return out << c.name; }

const CMainFrame& Program() {
    static const CMainFrame program;
    return program;
}

const WrapperCase kWrappers[] = {
    {"Replay",
     [](std::unique_ptr<win32::Backend> inner) -> std::unique_ptr<win32::Backend> {
         return std::make_unique<replay::ReplayBackend>(std::move(inner), std::vector<replay::Command>{},
                                                        replay::RunOptions{}, Program());
     },
     false},
    {"Scripted",
     [](std::unique_ptr<win32::Backend> inner) -> std::unique_ptr<win32::Backend> {
         return std::make_unique<reliability::ScriptedBackend>(nullptr, std::move(inner));
     },
     false},
    // The recorder records every frame, hidden or not: the replay presents
    // each one. The reason for a refused window still comes through.
    {"Recorder",
     [](std::unique_ptr<win32::Backend> inner) -> std::unique_ptr<win32::Backend> {
         static app::RecordingOutcome outcome;
         return app::RecordSession(std::move(inner), open("/dev/null", O_WRONLY | O_CLOEXEC), "", &outcome);
     },
     true},
};

class Wrapper : public ::testing::TestWithParam<WrapperCase> {};

TEST_P(Wrapper, HandsOnWhyAWindowWasRefusedAndWhetherItCanBeSeen) {
    std::unique_ptr<win32::Backend> wrapped = GetParam().wrap(std::make_unique<RefusingDisplay>());
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4242));
    EXPECT_FALSE(wrapped->CreateNativeWindow(hwnd, "refused", 320, 240));
    EXPECT_EQ(wrapped->LastError(), kWhy);
    EXPECT_EQ(wrapped->NativeWindowVisible(hwnd), GetParam().visible);
}

INSTANTIATE_TEST_SUITE_P(Backends, Wrapper, ::testing::ValuesIn(kWrappers),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
