// A back buffer the program has not drawn into yet (the first one, the spare
// after a present, the one after a reset) shows black, never what the heap
// held before: with a discarding swap a frame may be presented before all of
// it was written.
#include <d3d9.h>
#include <d3d9_faults.h>
#include <headless.h>
#include <win32_backend.h>

#include <gtest/gtest.h>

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

TEST(FreshBackBuffers, PresentBlackBeforeAnythingIsDrawn) {
    headless::Install();
    d3d9fault::Clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "FreshBuffer";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hwnd = CreateWindowExA(0, "FreshBuffer", "", 0, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = kWidth;
    params.BackBufferHeight = kHeight;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    DirtyTheHeap();
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &params, &device),
              D3D_OK);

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

    device->Release();
    d3d->Release();
    win32::ResetForTesting();
}

}  // namespace
