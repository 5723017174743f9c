// Skipping a depth clear to the value already there must never change what
// the buffer holds: a buffer whose owner tracks it ends every step of a
// random sequence of clears and draws exactly like one nobody tracks.
#include "raster_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace rastertest {
namespace {

// Replays one random sequence of clears and draws on two canvases, only one of which has a summary
// attached to its depth buffer, and compares the depths after every step. A second, fixed sequence
// then reads the summary itself: it should report a uniform buffer after a whole clear and a flat
// draw at the same depth, and stop doing so once a sloped triangle is written. The summary is
// reached through a pointer in the depth target, so clears and draws on that target must both keep
// it current.
constexpr int kW = 24;
constexpr int kH = 16;

bool SameDepth(const Canvas& a, const Canvas& b) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (a.Depth(x, y) != b.Depth(x, y)) return false;
    return true;
}

TEST(DepthSummary, TrackedBufferAlwaysEqualsAnUntrackedOne) {
    std::mt19937 rng(7);
    // Few depths on purpose: a clear often repeats the value already stored, which is the case
    // where it may be skipped.
    const float depths[] = {0.0f, 0.25f, 1.0f};
    for (int run = 0; run < 40; ++run) {
        Canvas tracked(kW, kH);
        Canvas plain(kW, kH);
        raster::DepthSummary summary;
        tracked.depth.summary = &summary;
        for (int step = 0; step < 30; ++step) {
            const float z = depths[rng() % 3];
            switch (rng() % 3) {
                case 0: {  // whole clear
                    raster::ClearDepth(tracked.depth, z, nullptr, 0);
                    raster::ClearDepth(plain.depth, z, nullptr, 0);
                    break;
                }
                case 1: {  // part of it
                    // Left and right are drawn independently, so the rectangle can be empty or
                    // inverted, such as left 10 and right 3; both buffers must treat it alike.
                    const raster::Rect r{static_cast<int>(rng() % kW), static_cast<int>(rng() % kH),
                                              static_cast<int>(rng() % kW) + 1, static_cast<int>(rng() % kH) + 1};
                    raster::ClearDepth(tracked.depth, z, &r, 1);
                    raster::ClearDepth(plain.depth, z, &r, 1);
                    break;
                }
                default: {  // a triangle, flat at a chosen depth or sloped
                    const bool sloped = rng() % 2 == 0;
                    std::vector<Vertex> v;
                    for (int k = 0; k < 3; ++k) {
                        const float vz = sloped ? depths[rng() % 3] : z;
                        // Positions run from -4 to 27 across and -4 to 19 down, so triangles may
                        // hang over the edges. The offset is a double because the remainder is
                        // unsigned and would wrap below zero.
                        v.push_back(AtScreen(rng() % (kW + 8) - 4.0, rng() % (kH + 8) - 4.0, vz, 0xFFFFFFFF, kW, kH));
                    }
                    raster::DrawCall call = ScreenCall(v, raster::Primitive::TriangleList, 1, kW, kH);
                    call.states.zEnable = true;
                    call.states.zFunc = raster::Compare::Always;
                    // One draw in four leaves depth unwritten, so the summary must not react to
                    // drawing alone.
                    call.states.zWrite = rng() % 4 != 0;
                    raster::Draw(call, tracked.color, tracked.depth);
                    raster::Draw(call, plain.color, plain.depth);
                    break;
                }
            }
            ASSERT_TRUE(SameDepth(tracked, plain)) << "run " << run << " step " << step;
        }
    }
}

TEST(DepthSummary, TheScenesFlatDepthKeepsTheBufferUniform) {
    Canvas canvas(kW, kH);
    raster::DepthSummary summary;
    canvas.depth.summary = &summary;
    raster::ClearDepth(canvas.depth, 1.0f, nullptr, 0);
    EXPECT_TRUE(summary.uniform);
    EXPECT_EQ(summary.value, 0xFFFF);
    std::vector<Vertex> v = {AtScreen(1, 1, 1.0f, 0xFFFFFFFF, kW, kH), AtScreen(20, 2, 1.0f, 0xFFFFFFFF, kW, kH),
                             AtScreen(3, 14, 1.0f, 0xFFFFFFFF, kW, kH)};
    raster::DrawCall call = ScreenCall(v, raster::Primitive::TriangleList, 1, kW, kH);
    call.states.zEnable = true;
    raster::Draw(call, canvas.color, canvas.depth);
    EXPECT_TRUE(summary.uniform);  // so the next clear to 1.0 is free
    // Tilting the plane gives the covered pixels differing depths below 1.0, so no single value
    // describes the buffer.
    v[1].z = 0.5f;
    call = ScreenCall(v, raster::Primitive::TriangleList, 1, kW, kH);
    call.states.zEnable = true;
    raster::Draw(call, canvas.color, canvas.depth);
    EXPECT_FALSE(summary.uniform);
    // The last clear used this same value, but the draw since then means it has to be carried out;
    // the pixels are read to prove it.
    raster::ClearDepth(canvas.depth, 1.0f, nullptr, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(canvas.Depth(x, y), 0xFFFF);
}

}  // namespace
}  // namespace rastertest
