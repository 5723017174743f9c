// The backends that wrap another (the session recorder, the picture watch,
// the replay tool's, the reliability tests' scripted one) hand on what they
// do not watch: why a window could not be made, whether it can be seen, and
// whether the window keeps the picture. A wrapper that answers for itself
// there hides a refused window's reason, makes a device draw frames nobody
// can see, or keeps an idle device's back buffer resident for good (the
// window's whole frame at every size). One that reads each frame whole must
// say the window does not keep it, or it reads pixels the device gave back.
#include <picture_watch.h>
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

// A display whose window keeps the picture and asks for the rest of a
// frame before it reads beyond the damage, as the SDL window does.
class KeepingDisplay final : public win32::ForwardingBackend {
public:
    KeepingDisplay() : ForwardingBackend(headless::MakeBackend()) {}
    bool CompletesPartialFrames() const override { return true; }
};

struct WrapperCase {
    const char* name;
    std::function<std::unique_ptr<win32::Backend>(std::unique_ptr<win32::Backend>)> wrap;
    bool visible;  // what the wrapper answers for a window its display hides
    bool keeps;    // what it answers for a display that keeps the picture
};

std::ostream& operator<<(std::ostream& out, const WrapperCase& c) { return out << c.name; }

const CMainFrame& Program() {
    static const CMainFrame program;
    return program;
}

std::unique_ptr<win32::Backend> Recorded(std::unique_ptr<win32::Backend> inner) {
    static app::RecordingOutcome outcome;
    return app::RecordSession(std::move(inner), open("/dev/null", O_WRONLY | O_CLOEXEC), "", &outcome);
}

std::unique_ptr<win32::Backend> Watched(std::unique_ptr<win32::Backend> inner) {
    return app::WatchPictures(std::move(inner), [] { return std::string(); }, [](const std::string&) {});
}

const WrapperCase kWrappers[] = {
    {"Replay",
     [](std::unique_ptr<win32::Backend> inner) -> std::unique_ptr<win32::Backend> {
         return std::make_unique<replay::ReplayBackend>(std::move(inner), std::vector<replay::Command>{},
                                                        replay::RunOptions{}, Program());
     },
     false, false},  // it keeps every frame whole for its shots
    {"Scripted",
     [](std::unique_ptr<win32::Backend> inner) -> std::unique_ptr<win32::Backend> {
         return std::make_unique<reliability::ScriptedBackend>(nullptr, std::move(inner));
     },
     false, false},  // it copies every frame whole
    // The recorder records every frame, hidden or not: the replay presents
    // each one. The reason for a refused window still comes through.
    {"Recorder", Recorded, true, true},
    {"PictureWatch", Watched, false, true},
    // The desktop program's own: the picture watch over the recorder.
    {"ProgramWithRecording",
     [](std::unique_ptr<win32::Backend> inner) { return Watched(Recorded(std::move(inner))); }, true, true},
};

class Wrapper : public ::testing::TestWithParam<WrapperCase> {};

TEST_P(Wrapper, HandsOnWhyAWindowWasRefusedAndWhetherItCanBeSeen) {
    std::unique_ptr<win32::Backend> wrapped = GetParam().wrap(std::make_unique<RefusingDisplay>());
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4242));
    EXPECT_FALSE(wrapped->CreateNativeWindow(hwnd, "refused", 320, 240));
    EXPECT_EQ(wrapped->LastError(), kWhy);
    EXPECT_EQ(wrapped->NativeWindowVisible(hwnd), GetParam().visible);
}

TEST_P(Wrapper, HandsOnWhetherTheWindowKeepsThePicture) {
    EXPECT_EQ(GetParam().wrap(std::make_unique<KeepingDisplay>())->CompletesPartialFrames(), GetParam().keeps);
    EXPECT_FALSE(GetParam().wrap(headless::MakeBackend())->CompletesPartialFrames());
}

INSTANTIATE_TEST_SUITE_P(Backends, Wrapper, ::testing::ValuesIn(kWrappers),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
