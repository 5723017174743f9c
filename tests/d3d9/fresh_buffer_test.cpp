// A back buffer the program has not drawn into yet (the first one, the spare
// after a present, the one after a reset) shows black, never what the heap
// held before: with a discarding swap a frame may be presented before all of
// it was written.
#include "device_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 40, kHeight = 30;  // small enough to come from the heap

// Leaves blocks of a surface's size full of garbage on the heap's free lists.
void DirtyTheHeap() {
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) {
        void* p = std::malloc(kWidth * kHeight * 4 + 64);
        std::memset(p, 0xAB, kWidth * kHeight * 4 + 64);
        blocks.push_back(p);
    }
    for (void* p : blocks) std::free(p);
}

bool AllBlack(const headless::Pixels& image) {
    return !image.argb.empty() &&
           std::all_of(image.argb.begin(), image.argb.end(), [](std::uint32_t p) { return p == 0xFF000000u; });
}

TEST_F(DeviceTest, FreshBackBuffersPresentBlackBeforeAnythingIsDrawn) {
    D3DPRESENT_PARAMETERS params = WindowedParams(kWidth, kHeight);
    DirtyTheHeap();
    ASSERT_EQ(MakeDevice(params), D3D_OK);

    DirtyTheHeap();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(AllBlack(headless::LastFrameArgb())) << "the first back buffer";
    DirtyTheHeap();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(AllBlack(headless::LastFrameArgb())) << "the spare made by the first present";

    params.BackBufferWidth = kWidth - 1;
    DirtyTheHeap();
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(AllBlack(headless::LastFrameArgb())) << "the back buffer after a reset";
}

}  // namespace
