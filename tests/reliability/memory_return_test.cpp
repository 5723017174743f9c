// Memory a large window took comes back once the window is small again: a
// storm of sizes up to 3840 x 2160, then 1920 x 1080, and the process holds
// about what it held at 1920 x 1080 before. glibc's own settings are left as
// they are (no mallopt), as in the real program. Run by `make soak` only:
// it reads resident memory, which a timed test must not.
#include "reliability_support.h"

#include <random.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace reliability {
namespace {

struct Size {
    int width, height;
};

constexpr Size kStorm[] = {{3840, 2160}, {2560, 1440}, {1920, 1080}, {3000, 2000},
                           {1280, 720},  {3840, 1600}, {2048, 2048}, {800, 600}};

TEST(MemoryReturn, AfterAStormOfLargeSizesBackAt1080pTheProcessHoldsWhatItDidBefore) {
    if (MemoryInstrumented()) GTEST_SKIP() << "the sanitizers' and valgrind's allocators keep freed memory";
    scene::SeedRand(1);
    App app;
    ASSERT_EQ(app.Open(), D3D_OK);
    app.Resize(1920, 1080);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(app.Frame());
    const long long before = ResidentBytes();

    std::mt19937 rng(7);
    const long long resizes = Scaled("QUORVALENE_STORM_RESIZES", 200);
    long long peak = before;
    for (long long i = 0; i < resizes; ++i) {
        const Size& size = kStorm[rng() % std::size(kStorm)];
        app.Resize(size.width, size.height);
        ASSERT_TRUE(app.Frame());
        peak = std::max(peak, ResidentBytes());
    }
    app.Resize(1920, 1080);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(app.Frame());
    const long long after = ResidentBytes();
    std::printf("resident at 1920 x 1080: %.1f MB before, %.1f MB after %lld resizes (peak %.1f MB)\n",
                before / 1048576.0, after / 1048576.0, resizes, peak / 1048576.0);
    EXPECT_LE(after, before + (4ll << 20)) << "the large sizes' memory was kept";
}

// One large window and back: from 3840 x 2160 to 320 x 240, the 4K buffers
// (back buffers, depth buffer: over 60 MB) go back to the system.
TEST(MemoryReturn, From3840x2160To320x240TheLargeBuffersGoBack) {
    if (MemoryInstrumented()) GTEST_SKIP() << "the sanitizers' and valgrind's allocators keep freed memory";
    scene::SeedRand(1);
    App app;
    ASSERT_EQ(app.Open(), D3D_OK);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(app.Frame());
    const long long before = ResidentBytes();
    app.Resize(3840, 2160);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.Frame());
    const long long large = ResidentBytes();
    app.Resize(320, 240);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(app.Frame());
    const long long after = ResidentBytes();
    std::printf("resident at 320 x 240: %.1f MB before, %.1f MB at 3840 x 2160, %.1f MB after\n",
                before / 1048576.0, large / 1048576.0, after / 1048576.0);
    EXPECT_GE(large, before + (40ll << 20)) << "the 4K frames never took their buffers";
    EXPECT_LE(after, before + (2ll << 20)) << "the 4K buffers' memory was kept";
}

}  // namespace
}  // namespace reliability
