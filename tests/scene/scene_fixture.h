// The program's CMainFrame on a headless window, started as WinMain starts
// it and stepped one pass of its loop at a time, so tests can feed input,
// render frames and look.
#pragma once

#include <d3d9_faults.h>
#include <headless.h>
#include <main_frame.h>
#include <random.h>
#include <app_driver.h>
#include <ray_oracle.h>
#include <win32_backend.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

// Public: table-driven cases arrange the fixture from outside.
class SceneTest : public ::testing::Test {
public:
    void SetUp() override {
        scene::SeedRand(1);
        ASSERT_EQ(driver->Open(), D3D_OK);
        hwnd = frame.m_hWnd;
    }

    // The program ends before the next test's fresh window layer.
    void TearDown() override { driver.reset(); }

    // One pass of the program's loop: what is queued, then a frame.
    void Pump() { driver->Pump(); }

    headless::Pixels Render() {
        EXPECT_TRUE(driver->Frame());
        return headless::LastFrameArgb();
    }

    void Click(int x, int y) { driver->Click(x, y); }
    void Drag(int fromX, int fromY, int toX, int toY) { driver->Drag(fromX, fromY, toX, toY); }
    void Wheel(int delta) { driver->Wheel(delta); }

    // The four vertex colours, read back from the buffer.
    std::array<D3DCOLOR, 4> Colors() {
        std::array<D3DCOLOR, 4> colors{};
        std::array<RectangleVertex, kRectangleVertexCount> v{};
        EXPECT_TRUE(frame.m_pRectangle->ReadVertices(&v));
        for (int i = 0; i < 4; ++i) colors[i] = v[i].diffuse;
        return colors;
    }

    // Goes before the window layer is reset, as the program ends first.
    std::unique_ptr<testsupport::AppDriver<>> driver = std::make_unique<testsupport::AppDriver<>>();
    CMainFrame& frame = driver->frame;
    HWND hwnd = nullptr;
};

using testsupport::RayOracle;
using testsupport::kBlue;
using testsupport::kWhite;
