// The depth buffer's memory goes back to the system while the program is
// idle (after a frame that changed nothing), and frames stay exactly the
// eager device's: a frame from scratch after it runs only where its colour
// changed, and a frame that tests depth it did not clear still sees the
// depth the frame before it left, at every size.
#include "edge_fixture.h"

#include <d3d9_device_memory.h>

#include <string>
#include <vector>

namespace {

constexpr D3DCOLOR kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu,
                   kYellow = 0xFFFFFF00u;

struct Size {
    UINT width, height;
};

// A small triangle in the bottom left corner, at depth `z`.
std::vector<Vertex> Corner(float z, D3DCOLOR color) {
    return {{-1, -1, z, color}, {-1, -0.6f, z, color}, {-0.6f, -1, z, color}};
}

class IdleDepth : public EdgeTest {
protected:
    // Clears (colour, and depth to 1 when `depth`), then draws the triangles
    // starting at each vertex in `starts`.
    HRESULT Frame(bool clear, bool depth, std::initializer_list<UINT> starts) {
        if (clear) device->Clear(0, nullptr, D3DCLEAR_TARGET | (depth ? D3DCLEAR_ZBUFFER : 0), kBlack, 1.0f, 0);
        device->BeginScene();
        for (UINT start : starts) device->DrawPrimitive(D3DPT_TRIANGLELIST, start, 1);
        device->EndScene();
        return device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    bool Deferred() const { return GetParam() == d3d9sw::DeviceMode::Deferred; }

    IDirect3DDevice9* device = nullptr;
};

const Size kSizes[] = {{320, 240}, {1024, 768}, {1920, 1080}};

TEST_P(IdleDepth, GivenBackWhileIdleAndFramesStayTheEagerOnes) {
    const HWND window = CopyingWindow();
    for (const Size size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        device = DeviceOn(window, size.width, size.height, true);
        ASSERT_NE(device, nullptr);
        std::vector<Vertex> v = Covering(0.5f, kBlue);
        for (const auto& more : {Corner(0.2f, kGreen), Covering(0.3f, kRed), Covering(0.6f, kYellow)}) {
            v.insert(v.end(), more.begin(), more.end());
        }
        ASSERT_NE(Buffer(device, static_cast<UINT>(v.size() * sizeof(Vertex)), v), nullptr);
        const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
        const auto shows = [&](std::uint32_t middle, std::uint32_t corner) {
            EXPECT_EQ(ShownAt(w / 2, h / 2), middle & 0xFFFFFFu);
            EXPECT_EQ(ShownAt(2, h - 3), corner & 0xFFFFFFu);
        };
        const std::size_t wholeDepth = std::size_t{size.width} * size.height * 2;

        ASSERT_EQ(Frame(true, true, {0}), D3D_OK);  // blue at 0.5 everywhere
        shows(kBlue, kBlue);
        EXPECT_GE(d3d9testing::DepthResidentBytes(device), wholeDepth);
        ASSERT_EQ(Frame(true, true, {0}), D3D_OK);  // the same: nothing changes
        shows(kBlue, kBlue);
        if (Deferred()) {
            EXPECT_EQ(d3d9testing::DepthResidentBytes(device), 0u) << "an idle depth buffer was kept";
        }

        // From scratch: the corner alone changes, and is all that is drawn.
        ASSERT_EQ(Frame(true, true, {0, 3}), D3D_OK);
        shows(kBlue, kGreen);
        if (Deferred()) {
            EXPECT_LT(d3d9testing::DepthResidentBytes(device), wholeDepth / 4) << "drawn beyond what changed";
        }
        ASSERT_EQ(Frame(true, true, {0, 3}), D3D_OK);  // idle again
        if (Deferred()) {
            EXPECT_EQ(d3d9testing::DepthResidentBytes(device), 0u);
        }

        // No depth clear: red at 0.3 passes against the blue's 0.5 and not
        // against the corner's 0.2, as the depth the last frame left says;
        // the corner keeps the black of the colour clear.
        ASSERT_EQ(Frame(true, false, {6}), D3D_OK);
        shows(kRed, kBlack);
        // Nor a clear at all: yellow at 0.6 is behind everything.
        ASSERT_EQ(Frame(false, false, {9}), D3D_OK);
        shows(kRed, kBlack);
        ASSERT_EQ(Frame(false, false, {9}), D3D_OK);
        shows(kRed, kBlack);

        // Back to frames from scratch after all that: the whole picture again.
        ASSERT_EQ(Frame(true, true, {0}), D3D_OK);
        shows(kBlue, kBlue);
        ASSERT_EQ(Frame(true, true, {9, 0}), D3D_OK);  // blue over yellow
        shows(kBlue, kBlue);
        ASSERT_EQ(Frame(true, false, {9}), D3D_OK);  // yellow at 0.6, behind the blue's 0.5
        shows(kBlack, kBlack);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, IdleDepth, ::testing::ValuesIn(kModes), ModeName);

}  // namespace
