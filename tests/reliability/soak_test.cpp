// Many frames of random input on the headless backend: resident memory stays
// flat once warmed up, the window layer and the device hold no more objects
// than at the start, every frame shows only the background and the square,
// and at the end the program draws exactly what a fresh one draws in the
// same state; and a deferred device shows, frame after frame, what an eager
// one shows. QUORVALENE_SOAK_FRAMES sets the length (`make soak`: 10^6).
#include "reliability_support.h"

#include <d3d9_device_mode.h>
#include <d3d9_faults.h>
#include <random.h>
#include <win32_testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include <malloc.h>

namespace reliability {
namespace {

constexpr long long kAllowedGrowthBytes = 1 << 20;

// Window sizes the soak moves between. Resident memory depends on the size
// of the moment, so the warm-up visits every one and its peak is the bar.
struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{320, 240}, {640, 480}, {201, 149}, {333, 111}, {1, 1}, {97, 413}};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        // glibc raises its mmap threshold whenever a large block is freed;
        // surfaces then come from the heap, and what resident memory shows
        // is where the heap's top happens to be, not what is held. A fixed
        // threshold gives every surface its own mapping, returned on free.
        mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        scene::SeedRand(1);
    }
};

// What a restless user does in one frame: mostly small pointer steps,
// drags that turn the camera, the wheel, clicks, now and then a jump off
// the window, a lost capture, a resize or a minimise. Drags and the wheel
// lean towards keeping the square in view, as a person steering would.
struct User {
    int x = 160, y = 110;
    bool dragging = false;
};

void RandomInput(App& app, std::mt19937& rng, User* user) {
    std::uniform_int_distribution<int> step(-8, 8), anywhere(-50, 370), percent(0, 999);
    const CMainFrame& f = app.frame;
    const int roll = percent(rng);
    if (roll < 300) {
        int dy = step(rng);
        if (user->dragging && f.m_eye.y > 2.5f) dy = -std::abs(dy);
        if (user->dragging && f.m_eye.y < 0.5f) dy = std::abs(dy);
        user->x = std::clamp(user->x + step(rng), 0, 319);
        user->y = std::clamp(user->y + dy, 0, 239);
        if (!user->dragging && rng() % 20 == 0) user->x = anywhere(rng), user->y = anywhere(rng);
        headless::MouseMove(app.Window(), user->x, user->y);
    } else if (roll < 340) {
        if (user->dragging) headless::RightUp(app.Window(), user->x, user->y);
        else headless::RightDown(app.Window(), user->x, user->y);
        user->dragging = !user->dragging;
    } else if (roll < 380) {
        bool away = rng() % 2 == 0;
        if (f.m_distance < -4.0f) away = true;
        if (f.m_distance > -1.5f) away = false;
        headless::Wheel(app.Window(), away ? WHEEL_DELTA : -WHEEL_DELTA);
    } else if (roll < 430) {
        std::uniform_int_distribution<int> near(-40, 40);
        const bool aimed = rng() % 2 == 0;
        const int cx = aimed ? 160 + near(rng) : anywhere(rng), cy = aimed ? 110 + near(rng) : anywhere(rng);
        headless::LeftDown(app.Window(), cx, cy);
        headless::LeftUp(app.Window(), cx, cy);
    } else if (roll < 435) {
        headless::LoseCapture(app.Window());
        user->dragging = false;
    } else if (roll < 438) {
        const Size& size = kSizes[rng() % std::size(kSizes)];
        app.Resize(size.width, size.height);
    } else if (roll < 440) {
        app.Minimise();
    } else if (roll < 442) {
        app.Restore();
    }
}

bool OnlyBackgroundAndSquare(const headless::Pixels& image, std::uint32_t square) {
    return std::all_of(image.argb.begin(), image.argb.end(),
                       [&](std::uint32_t p) { return p == kBlue || p == square; });
}

TEST_F(Soak, RandomInputForManyFramesKeepsMemoryFlatAndTheDrawingRight) {
    const long long frames = Scaled("QUORVALENE_SOAK_FRAMES", 20000);
    const long long warmUp = std::max(2000LL, frames / 20);
    App app;
    ASSERT_EQ(app.Open(), D3D_OK);
    std::mt19937 rng(20240611);
    User user;
    long long baseline = -1, peak = -1, presented = 0;
    int lastClicks = 0, hits = 0;

    for (long long i = 0; i < frames; ++i) {
        if (i < static_cast<long long>(std::size(kSizes)) * 100 && i % 100 == 99) {
            app.Resize(kSizes[i / 100].width, kSizes[i / 100].height);
        }
        RandomInput(app, rng, &user);
        presented += app.Frame() ? 1 : 0;
        if (app.frame.m_lastClick.clicks != lastClicks) {
            lastClicks = app.frame.m_lastClick.clicks;
            hits += app.frame.m_lastClick.hit ? 1 : 0;
        }
        if (i % 128 == 0) {
            const long long resident = ResidentBytes();
            if (i <= warmUp) baseline = std::max(baseline, resident);
            else peak = std::max(peak, resident);
        }
        if (i % 997 == 0) {
            ASSERT_TRUE(OnlyBackgroundAndSquare(testsupport::Picture(), testsupport::SquareColor(app.frame))) << "frame " << i;
            const d3d9fault::LiveCounts live = d3d9fault::Live();
            ASSERT_EQ(live.direct3d, 1) << "frame " << i;
            ASSERT_EQ(live.devices, 1) << "frame " << i;
            ASSERT_EQ(live.vertexBuffers, 1) << "frame " << i;
        }
    }
    EXPECT_EQ(presented, frames) << "every frame reaches the screen";
    EXPECT_GT(hits, 0) << "random clicks should sometimes meet the square";
    std::printf("soak: %lld frames, %d clicks (%d hits), resident peak %lld bytes in the warm-up, %lld after\n",
                frames, lastClicks, hits, baseline, peak);
    if (!MemoryInstrumented()) {
        ASSERT_GT(baseline, 0);
        EXPECT_LE(peak - baseline, kAllowedGrowthBytes)
            << "resident memory peaked at " << baseline << " bytes in the warm-up and at " << peak
            << " bytes after it";
    }

    // The end state, drawn by a fresh instance, looks the same.
    if (user.dragging) headless::RightUp(app.Window(), user.x, user.y);
    app.Resize(320, 240);
    ASSERT_TRUE(app.Frame());
    const headless::Pixels after = testsupport::Picture();
    App fresh(ReferenceInstance());
    ASSERT_EQ(fresh.Open(), D3D_OK);
    Mirror(fresh, app, testsupport::SquareColor(app.frame));
    ASSERT_TRUE(fresh.Frame());
    EXPECT_EQ(after.argb, testsupport::Picture().argb);
}

// The same input (and the same random colours) for a program on eager
// devices and then for one on deferred devices; every presented frame must
// be the same. The runs take turns rather than interleave, since the mouse
// capture is the whole process's. Frames are compared by a 64-bit hash.
std::uint64_t Fnv1a(const std::vector<std::uint32_t>& argb) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t p : argb) h = (h ^ p) * 1099511628211ull;  // a pixel at a time
    return h;
}

std::vector<std::uint64_t> SoakFrames(d3d9sw::DeviceMode mode, long long frames) {
    d3d9sw::SetDeviceMode(mode);
    headless::Install();
    std::vector<std::uint64_t> shown;
    {
        App app;
        if (FAILED(app.Open())) return shown;
        std::mt19937 rng(77);
        User user;
        for (long long i = 0; i < frames; ++i) {
            scene::SeedRand(static_cast<unsigned>(i + 1));
            RandomInput(app, rng, &user);
            const bool presented = app.Frame();
            const headless::Pixels picture = testsupport::Picture();
            shown.push_back(presented ? Fnv1a(picture.argb) ^ static_cast<std::uint64_t>(picture.width) << 40 : 0);
        }
    }
    d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Deferred);
    return shown;
}

TEST_F(Soak, DeferredDevicesShowWhatEagerOnesShowFrameAfterFrame) {
    const long long frames = Scaled("QUORVALENE_SOAK_FRAMES", 20000) / 4;
    const std::vector<std::uint64_t> eager = SoakFrames(d3d9sw::DeviceMode::Eager, frames);
    const std::vector<std::uint64_t> deferred = SoakFrames(d3d9sw::DeviceMode::Deferred, frames);
    ASSERT_EQ(eager.size(), static_cast<std::size_t>(frames));
    ASSERT_EQ(deferred.size(), eager.size());
    long long presented = 0;
    for (std::size_t i = 0; i < eager.size(); ++i) {
        ASSERT_EQ(deferred[i], eager[i]) << "frame " << i;
        presented += eager[i] != 0 ? 1 : 0;
    }
    EXPECT_GT(presented, frames / 2);
    std::printf("soak: %lld frames compared between an eager and a deferred device\n", presented);
}

}  // namespace
}  // namespace reliability
