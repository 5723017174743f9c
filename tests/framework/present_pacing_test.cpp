// A present that can never show must not spin: on a screen that paces
// presents, the framework's loop of failed Present and Reset goes round
// about once a refresh (60 Hz here), not as fast as the core allows; and
// a window whose display refuses every frame, with nothing changing, is
// retried only as the idle fallback wakes it (4 a second).
#include "probe_app.h"

#include <d3d9_faults.h>
#include <headless.h>
#include <win32_backend.h>
#include <forwarding_backend.h>
#include <win32_testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>

namespace {

// Windows as the headless backend makes them, but presents paced as on a
// real screen; with `neverShows` no frame ever reaches the window, as on a
// display that gives it no surface.
class PacedScreen final : public win32::ForwardingBackend {
public:
    explicit PacedScreen(bool neverShows) : ForwardingBackend(headless::MakeBackend()), neverShows_(neverShows) {}

    const char* Name() const override { return "paced"; }
    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        return !neverShows_ && ForwardingBackend::Present(hwnd, frame);
    }
    win32::DisplayInfo Display() const override {
        win32::DisplayInfo info = ForwardingBackend::Display();
        info.refreshHz = 60;
        return info;
    }
    win32::PresentPacing Pacing() const override { return win32::PresentPacing::Device; }

private:
    bool neverShows_;
};

struct PermanentFailure {
    const char* what;
    bool windowNeverShows;    // the backend cannot show any frame
    bool deviceLosesPresent;  // every Present reports the device lost
};

void PrintTo(const PermanentFailure& c, std::ostream* os) { *os << c.what; }

class FailedPresentPacing : public ::testing::TestWithParam<PermanentFailure> {
protected:
    // The shared test main has cleared the window layer and the faults.
    void SetUp() override {
        win32::InstallBackend(std::make_unique<PacedScreen>(GetParam().windowNeverShows));
    }
};

TEST_P(FailedPresentPacing, TheLoopRetriesAboutOnceARefreshAndStillCloses) {
    if (GetParam().deviceLosesPresent) d3d9fault::FailCalls(d3d9fault::Op::Present, INT_MAX);
    using Clock = std::chrono::steady_clock;
    struct Count {
        int frame = 0;
        std::uint64_t presents = 0;
        std::size_t resets = 0;
    };
    auto now = [](int frame) {
        return Count{frame, d3d9fault::Calls(d3d9fault::Op::Present), d3d9fault::ResetCalls().size()};
    };
    Clock::time_point start{};
    Count first, last;
    // Counted from the first frame's Render for one second; then the window
    // is closed as a user would.
    ProbeApp app;
    app.onFrame = [&](ProbeApp& self, int frame) {
        if (frame == 1) {
            start = Clock::now();
            first = now(frame);
        } else if (last.frame == 0 && Clock::now() - start >= std::chrono::seconds(1)) {
            last = now(frame);
            PostMessageA(self.m_hWnd, WM_CLOSE, 0, 0);
        }
    };
    EXPECT_EQ(app.Create(GetModuleHandleA(nullptr)), D3D_OK);

    ASSERT_GT(last.frame, 0) << "the loop ended before a second had passed";
    const std::uint64_t presents = last.presents - first.presents;
    if (GetParam().windowNeverShows) {
        // The first retry a refresh later, then one each 250 ms fallback.
        EXPECT_GE(presents, 2u);
        EXPECT_LE(presents, 8u);
    } else {
        // 60 a second; generous bounds, as a loaded machine may miss refreshes.
        EXPECT_GE(presents, 30u);
        EXPECT_LE(presents, 120u);
    }
    EXPECT_EQ(static_cast<std::uint64_t>(last.frame - first.frame), presents);
    // Every present failed and was followed by its reset.
    EXPECT_EQ(last.resets - first.resets, presents);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedPresentPacing,
    ::testing::Values(PermanentFailure{"WindowNeverShows", true, false},
                      PermanentFailure{"DeviceReportsEveryPresentLost", false, true}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

}  // namespace
