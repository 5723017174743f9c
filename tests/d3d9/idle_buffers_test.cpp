// While the program is idle (after a frame that changed nothing) the depth
// buffer's memory goes back to the system, and so does the back buffer's
// when the window keeps the picture and asks for the rest of a frame before
// it reads beyond the damage. Frames stay exactly the eager device's: one
// from scratch afterwards runs and takes pages only where it changed, a
// window that lost its picture gets all of it, and frames that build on the
// buffers (no clear, or depth tested before it is cleared) see what the
// frame before left, at every size.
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
const Size kSizes[] = {{320, 240}, {1024, 768}, {1920, 1080}};

// A small triangle in the bottom left corner, at depth `z`.
std::vector<Vertex> Corner(float z, D3DCOLOR color) {
    return {{-1, -1, z, color}, {-1, -0.6f, z, color}, {-0.6f, -1, z, color}};
}

// Vertices: 0 blue over all at 0.5, 3 the green corner at 0.2, 6 red over
// all at 0.3, 9 yellow over all at 0.6.
std::vector<Vertex> Triangles() {
    std::vector<Vertex> v = Covering(0.5f, kBlue);
    for (const auto& more : {Corner(0.2f, kGreen), Covering(0.3f, kRed), Covering(0.6f, kYellow)}) {
        v.insert(v.end(), more.begin(), more.end());
    }
    return v;
}

enum Clears { kNothing, kColorOnly, kBoth };

class IdleBuffers : public EdgeTest {
protected:
    HRESULT Frame(Clears clears, std::initializer_list<UINT> starts) {
        if (clears != kNothing) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | (clears == kBoth ? D3DCLEAR_ZBUFFER : 0), kBlack, 1.0f, 0);
        }
        device->BeginScene();
        for (UINT start : starts) device->DrawPrimitive(D3DPT_TRIANGLELIST, start, 1);
        device->EndScene();
        return device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // The window shows `middle` at its centre and `corner` in the corner.
    void Shows(std::uint32_t middle, std::uint32_t corner) const {
        EXPECT_EQ(ShownAt(width / 2, height / 2), middle & 0xFFFFFFu);
        EXPECT_EQ(ShownAt(2, height - 3), corner & 0xFFFFFFu);
    }
    // Every pixel is blue but the corner's, which are green.
    void ShowsBlueWithGreenCorner() const {
        int blue = 0, green = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = ShownAt(x, y);
                blue += p == (kBlue & 0xFFFFFFu);
                green += p == (kGreen & 0xFFFFFFu);
            }
        }
        EXPECT_GT(green, 0);
        EXPECT_LT(green, width * height / 10);
        EXPECT_EQ(blue + green, width * height) << "pixels neither blue nor green";
    }
    // Resident bytes of each buffer while idle: none when it may go back.
    void IdleBuffersGone(bool backMayGo) const {
        if (GetParam() != d3d9sw::DeviceMode::Deferred) return;
        EXPECT_EQ(d3d9testing::DepthResidentBytes(device), 0u) << "an idle depth buffer was kept";
        if (backMayGo) {
            EXPECT_EQ(d3d9testing::BackResidentBytes(device), 0u) << "an idle back buffer was kept";
        } else {
            EXPECT_GE(d3d9testing::BackResidentBytes(device), WholeBack()) << "a window that reads whole frames lost them";
        }
    }
    std::size_t WholeBack() const { return static_cast<std::size_t>(width) * height * 4; }

    IDirect3DDevice9* device = nullptr;
    int width = 0, height = 0;
};

TEST_P(IdleBuffers, GoBackWhileIdleAndFramesStayTheEagerOnes) {
    const HWND window = CopyingWindow();
    const bool deferred = GetParam() == d3d9sw::DeviceMode::Deferred;
    for (const bool completes : {true, false}) {
        for (const Size size : kSizes) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                         (completes ? ", the window completes partial frames" : ", the window reads whole frames"));
            copying->completesPartialFrames = completes;
            device = DeviceOn(window, size.width, size.height, true);
            ASSERT_NE(device, nullptr);
            width = static_cast<int>(size.width);
            height = static_cast<int>(size.height);
            const std::vector<Vertex> v = Triangles();
            ASSERT_NE(Buffer(device, static_cast<UINT>(v.size() * sizeof(Vertex)), v), nullptr);
            const std::size_t wholeDepth = WholeBack() / 2;

            ASSERT_EQ(Frame(kBoth, {0}), D3D_OK);
            Shows(kBlue, kBlue);
            EXPECT_GE(d3d9testing::DepthResidentBytes(device), wholeDepth);
            ASSERT_EQ(Frame(kBoth, {0}), D3D_OK);  // the same: nothing changes
            Shows(kBlue, kBlue);
            IdleBuffersGone(completes);

            // From scratch: the corner alone changes, and is all that is drawn.
            ASSERT_EQ(Frame(kBoth, {0, 3}), D3D_OK);
            ShowsBlueWithGreenCorner();
            if (deferred) {
                EXPECT_LT(d3d9testing::DepthResidentBytes(device), wholeDepth / 4) << "drawn beyond what changed";
                if (completes) {
                    EXPECT_LT(d3d9testing::BackResidentBytes(device), WholeBack() / 4);
                }
            }
            ASSERT_EQ(Frame(kBoth, {0, 3}), D3D_OK);  // idle again
            IdleBuffersGone(completes);

            // The window loses its picture: the same frame again is sent whole.
            copying->LosePicture();
            ASSERT_EQ(Frame(kBoth, {0, 3}), D3D_OK);
            ShowsBlueWithGreenCorner();
            ASSERT_EQ(Frame(kBoth, {0, 3}), D3D_OK);
            IdleBuffersGone(completes);

            // No clear at all: the corner drawn again over what the last
            // frame left, colour and depth (0.2 passes against 0.2).
            ASSERT_EQ(Frame(kNothing, {3}), D3D_OK);
            ShowsBlueWithGreenCorner();
            // No depth clear: red at 0.3 passes against the blue's 0.5 and
            // not against the corner's 0.2, which keeps the colour clear's black.
            ASSERT_EQ(Frame(kColorOnly, {6}), D3D_OK);
            Shows(kRed, kBlack);
            // Yellow at 0.6 is behind everything.
            ASSERT_EQ(Frame(kNothing, {9}), D3D_OK);
            Shows(kRed, kBlack);

            // Frames from scratch again after all that.
            ASSERT_EQ(Frame(kBoth, {9, 0}), D3D_OK);  // blue over yellow
            Shows(kBlue, kBlue);
            ASSERT_EQ(Frame(kBoth, {9, 0}), D3D_OK);
            IdleBuffersGone(completes);
            ASSERT_EQ(Frame(kColorOnly, {9}), D3D_OK);  // yellow at 0.6, behind the blue's 0.5
            Shows(kBlack, kBlack);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, IdleBuffers, ::testing::ValuesIn(kModes), ModeName);

}  // namespace
