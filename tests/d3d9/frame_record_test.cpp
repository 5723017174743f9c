// A frame record's account of itself, which decides whether a frame may be
// compared with the frames the buffers hold or must run whole: whether it
// starts from scratch, whether it leaves depth alone, what a reused record
// still claims, and where two records differ.
#include "frame_record.h"
#include <case_names.h>

#include <gtest/gtest.h>

namespace {

using testsupport::PrintTo;  // cases print as their names

using d3d9sw::ClearOp;
using d3d9sw::DrawOp;
using d3d9sw::FrameRecord;

ClearOp WholeClear(DWORD flags, D3DCOLOR color = 0xFF0000FFu) {
    ClearOp op;
    op.flags = flags;
    op.color = color;
    op.z = 1.0f;
    op.whole = true;
    return op;
}

ClearOp RectClear(DWORD flags, raster::Rect r) {
    ClearOp op;
    op.flags = flags;
    op.color = 0xFFFF0000u;
    op.z = 1.0f;
    op.rects.push_back(r);
    return op;
}

DrawOp Draw(bool depthTested) {
    DrawOp op;
    op.call.states.zEnable = depthTested;
    return op;
}

// What each record claims, made on a target with a depth buffer.
struct ClaimCase {
    const char* name;
    void (*fill)(FrameRecord* r);
    bool fromScratch, leavesDepth;
};

const ClaimCase kClaims[] = {
    {"empty", [](FrameRecord*) {}, false, true},
    {"whole_colour_and_depth_clear",
     [](FrameRecord* r) { r->Add(WholeClear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)); }, true, false},
    {"whole_colour_clear_only", [](FrameRecord* r) { r->Add(WholeClear(D3DCLEAR_TARGET)); }, true, true},
    {"partial_colour_clear",
     [](FrameRecord* r) { r->Add(RectClear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, {0, 0, 8, 8})); }, false, false},
    {"whole_depth_clear_only", [](FrameRecord* r) { r->Add(WholeClear(D3DCLEAR_ZBUFFER)); }, false, false},
    {"depth_tested_draw_without_a_clear", [](FrameRecord* r) { r->Add(Draw(true)); }, false, false},
    {"untested_draw_without_a_clear", [](FrameRecord* r) { r->Add(Draw(false)); }, false, true},
    {"depth_tested_draw_after_a_colour_clear",
     [](FrameRecord* r) {
         r->Add(WholeClear(D3DCLEAR_TARGET));
         r->Add(Draw(true));
     },
     false, false},
    {"depth_tested_draw_after_both_clears",
     [](FrameRecord* r) {
         r->Add(WholeClear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
         r->Add(Draw(true));
     },
     true, false},
};

class RecordClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(RecordClaims, FollowTheOpsAdded) {
    FrameRecord r(true);
    GetParam().fill(&r);
    EXPECT_EQ(r.FromScratch(), GetParam().fromScratch);
    EXPECT_EQ(r.LeavesDepth(), GetParam().leavesDepth);
}

// A record taken from the pool claims nothing of its last frame.
TEST_P(RecordClaims, AreForgottenWhenTheRecordIsReused) {
    FrameRecord r(true);
    GetParam().fill(&r);
    r.Reset(true, 1024);
    EXPECT_TRUE(r.empty());
    EXPECT_FALSE(r.FromScratch());
    EXPECT_TRUE(r.LeavesDepth());
    r.Add(Draw(false));
    EXPECT_FALSE(r.FromScratch()) << "a draw without a clear builds on the buffers";
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordClaims, ::testing::ValuesIn(kClaims),
                         [](const ::testing::TestParamInfo<ClaimCase>& p) { return std::string(p.param.name); });

// Two whole clears of different colours differ at every pixel of the
// target, whatever its shape.
TEST(RecordDifference, OfTwoWholeClearsIsTheWholeTarget) {
    for (const auto& [w, h] : {std::pair{64, 16}, std::pair{16, 64}, std::pair{1, 300}}) {
        FrameRecord a(false), b(false);
        a.Add(WholeClear(D3DCLEAR_TARGET, 0xFF0000FFu));
        b.Add(WholeClear(D3DCLEAR_TARGET, 0xFFFF0000u));
        raster::ColorTarget color;
        color.width = w;
        color.height = h;
        EXPECT_EQ(d3d9sw::Difference(a, b, color, raster::DepthTarget{}), (raster::Rect{0, 0, w, h}))
            << w << " x " << h;
        EXPECT_TRUE(d3d9sw::Difference(a, a, color, raster::DepthTarget{}).Empty());
    }
}

// What a clear does not write is not part of it: a depth clear with another
// colour, or a colour clear with another depth, is the same clear.
TEST(RecordDifference, IgnoresWhatAClearDoesNotWrite) {
    FrameRecord a(true), b(true);
    ClearOp depthOnly = WholeClear(D3DCLEAR_ZBUFFER, 0xFF0000FFu);
    a.Add(depthOnly);
    depthOnly.color = 0xFFFF0000u;
    b.Add(depthOnly);
    ClearOp colourOnly = WholeClear(D3DCLEAR_TARGET);
    a.Add(colourOnly);
    colourOnly.z = 0.25f;
    b.Add(colourOnly);
    raster::ColorTarget color;
    color.width = 8;
    color.height = 8;
    EXPECT_TRUE(d3d9sw::Difference(a, b, color, raster::DepthTarget{}).Empty());
}

}  // namespace
