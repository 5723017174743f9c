// Size notifications by the thousand: zero, one pixel, odd sizes, 4K, the
// device's limit and beyond it. Sizes the device cannot hold are refused
// with an error code (no device until the next size that fits), the others
// get a back buffer of exactly that size, nothing piles up, and afterwards
// the default size draws exactly what a fresh instance draws.
// QUORVALENE_CHURN_RESIZES and QUORVALENE_CHURN_4K_EVERY set the long form.
#include "reliability_support.h"
#include <case_names.h>

#include <d3d9_faults.h>
#include <random.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace reliability {
namespace {

using testsupport::PrintTo;  // cases print as their names

class ResizeChurn : public ::testing::Test {
protected:
    void SetUp() override {
        scene::SeedRand(1);
        ASSERT_EQ(app.Open(), D3D_OK);
    }

    // The device's back buffer, as its full-target viewport reports it.
    bool BackBuffer(DWORD* width, DWORD* height) {
        if (app.frame.m_pDevice == nullptr) return false;
        D3DVIEWPORT9 vp{};
        if (FAILED(app.frame.m_pDevice->GetViewport(&vp))) return false;
        *width = vp.Width;
        *height = vp.Height;
        return true;
    }

    // The default view as a fresh instance draws it.
    headless::Pixels FreshDefault() {
        App fresh(ReferenceInstance());
        EXPECT_EQ(fresh.Open(), D3D_OK);
        EXPECT_TRUE(fresh.Frame());
        return testsupport::Picture();
    }

    App app;
};

struct Refused {
    const char* name;
    int width, height;
};

class RefusedSizes : public ResizeChurn, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedSizes, GetAnErrorCodeNoDeviceAndRecoverOnTheNextSize) {
    const std::size_t attempts = d3d9fault::CreateDeviceAttempts().size();
    app.Resize(GetParam().width, GetParam().height);
    EXPECT_EQ(app.frame.m_pDevice, nullptr);
    const auto& tried = d3d9fault::CreateDeviceAttempts();
    ASSERT_GT(tried.size(), attempts) << "the device should have been asked for";
    for (std::size_t i = attempts; i < tried.size(); ++i) {
        EXPECT_TRUE(tried[i].result == D3DERR_INVALIDCALL || tried[i].result == D3DERR_OUTOFVIDEOMEMORY)
            << std::hex << tried[i].result;
    }
    const std::uint64_t presents = headless::PresentCount();
    EXPECT_FALSE(app.Frame());
    EXPECT_EQ(headless::PresentCount(), presents);
    app.frame.OnLButtonDown(160, 100);  // picking without a device is no hit
    EXPECT_FALSE(app.frame.m_lastClick.hit);

    app.Resize(320, 240);
    ASSERT_TRUE(app.Frame());
    const headless::Pixels after = testsupport::Picture();
    EXPECT_EQ(after.argb, FreshDefault().argb);
}

// Over the side limit, or within it but beyond what the device may hold.
const Refused kRefused[] = {
    {"WiderThanTheLimit", 16385, 1},
    {"TallerThanTheLimit", 1, 16385},
    {"TheLimitSquared", 16384, 16384},
    {"LargestWindow", 32767, 32767},
    {"BeyondTheLargestWindow", 100000, 100000},
    {"Wide", 20000, 300},
};
INSTANTIATE_TEST_SUITE_P(All, RefusedSizes, ::testing::ValuesIn(kRefused),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct Accepted {
    const char* name;
    int width, height;
};

class AcceptedSizes : public ResizeChurn, public ::testing::WithParamInterface<Accepted> {};

TEST_P(AcceptedSizes, GetABackBufferOfExactlyThatSize) {
    app.Resize(GetParam().width, GetParam().height);
    DWORD width = 0, height = 0;
    ASSERT_TRUE(BackBuffer(&width, &height));
    EXPECT_EQ(width, static_cast<DWORD>(GetParam().width));
    EXPECT_EQ(height, static_cast<DWORD>(GetParam().height));
    ASSERT_TRUE(app.Frame());
    const headless::Pixels image = testsupport::Picture();
    EXPECT_EQ(image.width, GetParam().width);
    EXPECT_EQ(image.height, GetParam().height);
    for (std::uint32_t p : image.argb) ASSERT_TRUE(p == kBlue || p == kWhite);
}

const Accepted kAccepted[] = {
    {"OnePixel", 1, 1},       {"OneRow", 16384, 1}, {"OneColumn", 1, 16384},
    {"Odd", 333, 111},        {"UHD", 3840, 2160},  {"Tall", 7, 1001},
};
INSTANTIATE_TEST_SUITE_P(All, AcceptedSizes, ::testing::ValuesIn(kAccepted),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ResizeChurn, ZeroWidthAndMinimisingKeepTheDevice) {
    IDirect3DDevice9* device = app.frame.m_pDevice;
    app.Resize(0, 0);
    EXPECT_EQ(app.frame.m_pDevice, device);
    EXPECT_TRUE(app.Frame());
    app.Resize(0, 500);
    EXPECT_EQ(app.frame.m_pDevice, device);
    EXPECT_TRUE(app.Frame());
    app.Minimise();
    EXPECT_EQ(app.frame.m_pDevice, device);
    EXPECT_TRUE(app.Frame());
    // Nothing can be drawn into a window of no size; the frame is background.
    for (std::uint32_t p : testsupport::Picture().argb) ASSERT_EQ(p, kBlue);
}

TEST_F(ResizeChurn, TenThousandNotificationsLeaveOneDeviceAndTheDefaultPicture) {
    const long long notifications = Scaled("QUORVALENE_CHURN_RESIZES", 10000);
    const long long uhdEvery = Scaled("QUORVALENE_CHURN_4K_EVERY", 1000);
    struct Size {
        int width, height;
    };
    static const Size kEdges[] = {{0, 0},     {1, 1},         {2, 3},          {17, 9},      {321, 239},
                                  {1023, 767}, {16384, 1},    {1, 16384},      {16385, 16385}, {32767, 1},
                                  {-5, -5},   {100000, 7},    {16384, 16384}, {640, 480},   {3, 2000}};
    std::mt19937 rng(7);
    long long refused = 0, accepted = 0, uhd = 0, frames = 0, coalesced = 0;
    for (long long i = 0; i < notifications;) {
        // Now and then a burst before the loop gets to it: the pending
        // WM_SIZE takes the news, only the last size counts.
        const int burst = rng() % 5 == 0 ? 2 + static_cast<int>(rng() % 4) : 1;
        Size size{};
        for (int b = 0; b < burst && i < notifications; ++b, ++i) {
            if (i % uhdEvery == uhdEvery - 1) {
                size = {3840, 2160};
            } else if (rng() % 3 == 0) {
                size = kEdges[rng() % std::size(kEdges)];
            } else {
                size = {(1 + static_cast<int>(rng() % 700)) | 1, (1 + static_cast<int>(rng() % 500)) | 1};
            }
            if (rng() % 50 == 0) {
                headless::Resize(app.Window(), 0, 0, SIZE_MINIMIZED);
                size = {-1, -1};
            } else {
                headless::Resize(app.Window(), size.width, size.height, rng() % 8 == 0 ? SIZE_MAXIMIZED : SIZE_RESTORED);
            }
            coalesced += b > 0 ? 1 : 0;
        }
        const IDirect3DDevice9* before = app.frame.m_pDevice;
        app.Pump();
        const d3d9fault::LiveCounts live = d3d9fault::Live();
        ASSERT_LE(live.devices, 1) << i;
        ASSERT_LE(live.direct3d, 1) << i;
        ASSERT_LE(live.vertexBuffers, 1) << i;
        if (size.width <= 0) {  // minimised, or no width: the device stays
            ASSERT_EQ(app.frame.m_pDevice, before) << i;
            continue;
        }
        const int clampedWidth = std::min(size.width, 32767), clampedHeight = std::max(std::min(size.height, 32767), 1);
        const bool fits = clampedWidth <= 16384 && clampedHeight <= 16384 &&
                          static_cast<long long>(clampedWidth) * clampedHeight * 6 < (1LL << 30);
        DWORD width = 0, height = 0;
        if (!fits) {
            ASSERT_EQ(app.frame.m_pDevice, nullptr) << size.width << "x" << size.height;
            ++refused;
            continue;
        }
        ASSERT_TRUE(BackBuffer(&width, &height)) << size.width << "x" << size.height;
        ASSERT_EQ(width, static_cast<DWORD>(clampedWidth));
        ASSERT_EQ(height, static_cast<DWORD>(clampedHeight));
        ++accepted;
        const bool isUhd = size.width == 3840 && size.height == 2160;
        uhd += isUhd ? 1 : 0;
        if (isUhd || (rng() % 10 == 0 && static_cast<long long>(width) * height <= 1 << 20)) {
            ASSERT_TRUE(app.Frame()) << size.width << "x" << size.height;
            ++frames;
        }
    }
    std::printf("churn: %lld notifications (%lld coalesced), %lld sizes taken, %lld refused, %lld at 4K, %lld frames\n",
                notifications, coalesced, accepted, refused, uhd, frames);
    EXPECT_GT(refused, 0);
    EXPECT_GT(uhd, 0);

    app.Resize(320, 240);
    ASSERT_TRUE(app.Frame());
    const headless::Pixels after = testsupport::Picture();
    int white = 0;
    for (std::uint32_t p : after.argb) white += p == kWhite;
    EXPECT_GT(white, 4000) << "the square is in the default view";
    EXPECT_EQ(after.argb, FreshDefault().argb);
}

}  // namespace
}  // namespace reliability
