// What the deferred device must get right about the frames it keeps, each
// as one small deterministic case on the eager and the deferred device:
// a draw of another range of an unchanged buffer, depth written by a frame
// that clears nothing while buffers swap, a draw from a buffer still locked,
// a whole clear of a target that is not square, a frame built on one that a
// hidden window skipped, a Reset, a failed present, a changed render state,
// and a window that keeps no picture of its own when a present is refused or
// the window is hidden.
#include "edge_fixture.h"

#include <d3d9_device_memory.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr D3DCOLOR kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

HRESULT Present(IDirect3DDevice9* d) { return d->Present(nullptr, nullptr, nullptr, nullptr); }

// Clears colour and depth (to 1) and draws one triangle from `start`.
HRESULT ClearAndDraw(IDirect3DDevice9* d, D3DCOLOR clear, UINT start) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    d->BeginScene();
    d->DrawPrimitive(D3DPT_TRIANGLELIST, start, 1);
    d->EndScene();
    return Present(d);
}

std::uint32_t HeadlessAt(int x, int y) {
    const headless::Pixels f = headless::LastFrameArgb();
    return f.argb[static_cast<std::size_t>(y) * f.width + x];
}

class DeferredCases : public EdgeTest {
protected:
    // Every pixel the copying window shows.
    bool WindowAllOf(D3DCOLOR color) const {
        for (int y = 0; y < copying->height; ++y)
            for (int x = 0; x < copying->width; ++x)
                if (ShownAt(x, y) != (color & 0xFFFFFFu)) return false;
        return !copying->shown.empty();
    }
};

// Vertices 0-2 and 3-5 of one buffer, unchanged between the frames, are two
// different draws.
TEST_P(DeferredCases, AnotherRangeOfAnUnchangedBufferIsDrawn) {
    IDirect3DDevice9* d = DeviceOn(CopyingWindow(), 16, true);
    ASSERT_NE(d, nullptr);
    std::vector<Vertex> two = Covering(0.5f, kRed);
    const std::vector<Vertex> green = Covering(0.5f, kGreen);
    two.insert(two.end(), green.begin(), green.end());
    ASSERT_NE(Buffer(d, 6 * sizeof(Vertex), two), nullptr);
    ASSERT_EQ(ClearAndDraw(d, kBlack, 0), D3D_OK);
    EXPECT_EQ(ShownAt(8, 8), kRed & 0xFFFFFFu);
    ASSERT_EQ(ClearAndDraw(d, kBlack, 3), D3D_OK);
    EXPECT_EQ(ShownAt(8, 8), kGreen & 0xFFFFFFu);
}

// On the headless window presented surfaces are kept, so frames alternate
// between two back buffers while there is one depth buffer. A frame that
// clears nothing but writes depth with a depth-tested draw leaves the depth
// buffer holding no recorded frame; a later frame testing depth without a
// clear must see the depth the frame before it left.
TEST_P(DeferredCases, DepthWrittenWithoutAClearIsNotTakenForAnEarlierFrame) {
    ASSERT_EQ(MakeDevice(WindowedParams(16, 16, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE)), D3D_OK);
    std::vector<Vertex> v = Covering(0.5f, kBlue);
    for (const auto& more : {Covering(0.2f, kGreen), Covering(0.3f, kRed)}) v.insert(v.end(), more.begin(), more.end());
    ASSERT_NE(Buffer(device, 9 * sizeof(Vertex), v), nullptr);
    auto drawOnly = [&](UINT start) {
        device->BeginScene();
        device->DrawPrimitive(D3DPT_TRIANGLELIST, start, 1);
        device->EndScene();
        return Present(device);
    };
    ASSERT_EQ(ClearAndDraw(device, kBlack, 0), D3D_OK);  // depth 0.5
    ASSERT_EQ(drawOnly(3), D3D_OK);                      // no clear: depth 0.2
    ASSERT_EQ(ClearAndDraw(device, kBlack, 0), D3D_OK);  // the first frame again: depth 0.5
    EXPECT_EQ(HeadlessAt(8, 8), kBlue);
    ASSERT_EQ(drawOnly(6), D3D_OK);  // red at 0.3 passes against 0.5
    EXPECT_EQ(HeadlessAt(8, 8), kRed);
}

// Draws from a later vertex of a buffer still locked: the first copies its
// range, the second (same bytes, same lock) shares that copy.
TEST_P(DeferredCases, DrawsFromALockedBufferPastItsStartShareOneCopy) {
    ASSERT_EQ(MakeDevice(WindowedParams(16, 16, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE)), D3D_OK);
    IDirect3DVertexBuffer9* vb = Buffer(device, 12 * sizeof(Vertex));
    ASSERT_NE(vb, nullptr);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    auto* v = static_cast<Vertex*>(p);
    const std::vector<Vertex> red = Covering(0.5f, kRed), green = Covering(0.5f, kGreen);
    std::memcpy(v, red.data(), 3 * sizeof(Vertex));
    std::memcpy(v + 3, green.data(), 3 * sizeof(Vertex));
    const std::uint64_t before = d3d9testing::VertexBytesHeld();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 3, 1), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 3, 1), D3D_OK);
    const std::uint64_t held = d3d9testing::VertexBytesHeld() - before;
    device->EndScene();
    ASSERT_EQ(Present(device), D3D_OK);
    vb->Unlock();
    EXPECT_EQ(HeadlessAt(8, 8), kGreen);
    const std::uint64_t expected = GetParam() == d3d9sw::DeviceMode::Eager ? 0 : 3 * sizeof(Vertex);
    EXPECT_EQ(held, expected) << "one copy of the three vertices drawn";
}

// A whole clear changes every pixel of a target that is not square.
struct TargetSize {
    const char* name;
    UINT width, height;
};
const TargetSize kOblong[] = {{"wide", 64, 16}, {"tall", 16, 64}};

TEST_P(DeferredCases, AWholeClearReachesEveryPixelOfAnOblongTarget) {
    for (const TargetSize& size : kOblong) {
        SCOPED_TRACE(size.name);
        IDirect3DDevice9* d = DeviceOn(CopyingWindow(), size.width, size.height, true);
        ASSERT_NE(d, nullptr);
        for (D3DCOLOR color : {kBlue, kRed}) {
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
            ASSERT_EQ(Present(d), D3D_OK);
            EXPECT_TRUE(WindowAllOf(color));
        }
    }
}

// A frame shown after the window was hidden builds on the hidden frame,
// which clears only part of the colour: it is not from scratch, so it is
// not skipped, and both rectangles show.
TEST_P(DeferredCases, APartialClearWhileHiddenIsNotSkipped) {
    IDirect3DDevice9* d = DeviceOn(CopyingWindow(), 16, true);
    ASSERT_NE(d, nullptr);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 1.0f, 0);
    ASSERT_EQ(Present(d), D3D_OK);
    copying->visible = false;
    const D3DRECT left{0, 0, 8, 16}, right{8, 0, 16, 16};
    d->Clear(1, &left, D3DCLEAR_TARGET, kRed, 1.0f, 0);
    ASSERT_EQ(Present(d), D3D_OK);
    copying->visible = true;
    d->Clear(1, &right, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
    ASSERT_EQ(Present(d), D3D_OK);
    EXPECT_EQ(ShownAt(2, 8), kRed & 0xFFFFFFu);
    EXPECT_EQ(ShownAt(12, 8), kGreen & 0xFFFFFFu);
}

// Reset gives new, zeroed buffers: the frame drawn before it must be drawn
// again, not taken as already there.
TEST_P(DeferredCases, TheSameFrameAfterAResetIsDrawnAgain) {
    const HWND window = CopyingWindow();
    IDirect3DDevice9* d = DeviceOn(window, 16, true);
    ASSERT_NE(d, nullptr);
    // Colour only: the frame's damage comes from the back buffer alone.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
    ASSERT_EQ(Present(d), D3D_OK);
    D3DPRESENT_PARAMETERS pp = WindowedParams(16, 16, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE, window);
    ASSERT_EQ(d->Reset(&pp), D3D_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
    ASSERT_EQ(Present(d), D3D_OK);
    EXPECT_TRUE(WindowAllOf(kBlue));
}

// A present that fails still runs its frame into the back buffer: the next
// frame, which clears nothing, shows it.
struct Failure {
    const char* name;
    enum { SourceRectUnderDiscard, NoWindow, Injected } how;
};
const Failure kFailures[] = {
    {"source_rect_under_discard", Failure::SourceRectUnderDiscard},
    {"no_window", Failure::NoWindow},
    {"injected", Failure::Injected},
};

TEST_P(DeferredCases, AFailedPresentStillRunsItsFrame) {
    for (const Failure& f : kFailures) {
        SCOPED_TRACE(f.name);
        IDirect3DDevice9* d = DeviceOn(CopyingWindow(), 16, true);
        ASSERT_NE(d, nullptr);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kRed, 1.0f, 0);
        const RECT source{0, 0, 4, 4};
        HRESULT hr = D3D_OK;
        switch (f.how) {
            case Failure::SourceRectUnderDiscard: hr = d->Present(&source, nullptr, nullptr, nullptr); break;
            case Failure::NoWindow:
                hr = d->Present(nullptr, nullptr, reinterpret_cast<HWND>(std::uintptr_t{0xDEAD0}), nullptr);
                break;
            case Failure::Injected:
                d3d9fault::FailCalls(d3d9fault::Op::Present, 1);
                hr = Present(d);
                break;
        }
        ASSERT_TRUE(FAILED(hr));
        d->BeginScene();
        d->EndScene();
        ASSERT_EQ(Present(d), D3D_OK);
        EXPECT_TRUE(WindowAllOf(kRed));
    }
}

// A render state changed between two frames that are otherwise the same is
// drawn. Each case draws a green triangle over blue under two settings.
struct StateCase {
    const char* name;
    void (*set)(IDirect3DDevice9* d, bool second);
    D3DCOLOR first, second;  // the centre pixel under each
};

D3DMATRIX Translation(float x) {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    m._41 = x;
    return m;
}

const StateCase kStates[] = {
    {"lighting", [](IDirect3DDevice9* d, bool s) { d->SetRenderState(D3DRS_LIGHTING, s ? FALSE : TRUE); }, kBlack,
     kGreen},
    {"cull", [](IDirect3DDevice9* d, bool s) { d->SetRenderState(D3DRS_CULLMODE, s ? D3DCULL_NONE : D3DCULL_CW); },
     kBlue, kGreen},
    {"zfunc", [](IDirect3DDevice9* d, bool s) { d->SetRenderState(D3DRS_ZFUNC, s ? D3DCMP_ALWAYS : D3DCMP_NEVER); },
     kBlue, kGreen},
    {"zenable",
     [](IDirect3DDevice9* d, bool s) {
         d->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
         d->SetRenderState(D3DRS_ZENABLE, s ? D3DZB_FALSE : D3DZB_TRUE);
     },
     kBlue, kGreen},
    {"world",
     [](IDirect3DDevice9* d, bool s) {
         const D3DMATRIX m = Translation(s ? 0.0f : 4.0f);
         d->SetTransform(D3DTS_WORLD, &m);
     },
     kBlue, kGreen},
    {"viewport_depth_range",
     [](IDirect3DDevice9* d, bool s) {
         D3DVIEWPORT9 vp{0, 0, 16, 16, s ? 0.0f : 0.8f, 1.0f};
         d->SetViewport(&vp);
     },
     kBlue, kGreen},
};

TEST_P(DeferredCases, AChangedRenderStateIsDrawn) {
    for (const StateCase& c : kStates) {
        SCOPED_TRACE(c.name);
        IDirect3DDevice9* d = DeviceOn(CopyingWindow(), 16, true);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(Buffer(d, 3 * sizeof(Vertex), Covering(0.5f, kGreen)), nullptr);
        for (bool second : {false, true}) {
            c.set(d, second);
            // Depth cleared to 0.6: a draw at 0.5 passes under LESSEQUAL and
            // fails under GREATER or once the viewport maps it beyond 0.6.
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 0.6f, 0);
            d->BeginScene();
            d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
            d->EndScene();
            ASSERT_EQ(Present(d), D3D_OK);
            EXPECT_EQ(ShownAt(8, 8), (second ? c.second : c.first) & 0xFFFFFFu) << (second ? "second" : "first");
        }
    }
}

// A window that keeps no picture of its own (it copies only what the device
// says changed) and loses it when a present is refused or while it is
// hidden: the device must then send the next frame whole.
struct LostPicture {
    const char* name;
    bool refused;  // else hidden
};
const LostPicture kLost[] = {{"refused_present", true}, {"hidden_window", false}};

TEST_P(DeferredCases, AWindowThatLostItsPictureGetsTheWholeNextFrame) {
    for (const LostPicture& c : kLost) {
        SCOPED_TRACE(c.name);
        IDirect3DDevice9* d = DeviceOn(CopyingWindow(), 16, true);
        ASSERT_NE(d, nullptr);
        copying->trustsDamage = true;
        auto frame = [&] {
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kRed, 1.0f, 0);
            return Present(d);
        };
        ASSERT_EQ(frame(), D3D_OK);
        ASSERT_TRUE(WindowAllOf(kRed));
        if (c.refused) {
            copying->refuses = true;
            EXPECT_EQ(frame(), D3DERR_INVALIDCALL);
            copying->refuses = false;
        } else {
            copying->visible = false;
            copying->LosePicture();
            EXPECT_EQ(frame(), D3D_OK);
            copying->visible = true;
        }
        ASSERT_EQ(frame(), D3D_OK);
        EXPECT_TRUE(WindowAllOf(kRed));
    }
}

// A blue frame, then the same with one more clear rectangle in red: the
// window shows exactly that rectangle (cut to the frame) in red, and the
// recording device sends only it: on frames taller than wide too, and
// nothing at all for a rectangle with no width or no height.
struct ClearDamage {
    const char* name;
    UINT width, height;
    D3DRECT rect;
    std::vector<RECT> damage;  // the deferred device's, in order
};
const ClearDamage kClearDamage[] = {
    {"wide_middle", 320, 240, {100, 50, 140, 90}, {{100, 50, 140, 90}}},
    {"tall_near_the_bottom", 240, 320, {10, 300, 50, 310}, {{10, 300, 50, 310}}},
    {"tall_through_the_bottom_right", 240, 320, {200, 310, 260, 330}, {{200, 310, 240, 320}}},
    {"tall_last_row", 240, 320, {0, 319, 240, 320}, {{0, 319, 240, 320}}},
    {"no_width", 320, 240, {100, 0, 100, 240}, {}},
    {"no_height", 240, 320, {0, 200, 240, 200}, {}},
};

TEST_P(DeferredCases, AClearRectangleDamagesExactlyWhatItCovers) {
    for (const ClearDamage& c : kClearDamage) {
        SCOPED_TRACE(c.name);
        IDirect3DDevice9* d = DeviceOn(CopyingWindow(), c.width, c.height, true);
        ASSERT_NE(d, nullptr);
        auto frame = [&](bool withRect) {
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 1.0f, 0);
            if (withRect) d->Clear(1, &c.rect, D3DCLEAR_TARGET, kRed, 1.0f, 0);
            return Present(d);
        };
        ASSERT_EQ(frame(false), D3D_OK);
        ASSERT_EQ(frame(true), D3D_OK);
        const LONG right = std::min<LONG>(c.rect.x2, static_cast<LONG>(c.width));
        const LONG bottom = std::min<LONG>(c.rect.y2, static_cast<LONG>(c.height));
        for (int y = 0; y < copying->height; ++y) {
            for (int x = 0; x < copying->width; ++x) {
                const bool inside = x >= c.rect.x1 && x < right && y >= c.rect.y1 && y < bottom;
                ASSERT_EQ(ShownAt(x, y), (inside ? kRed : kBlue) & 0xFFFFFFu) << "pixel " << x << "," << y;
            }
        }
        if (GetParam() == d3d9sw::DeviceMode::Eager) continue;  // it sends whole frames
        const win32::FrameDamage& got = copying->lastDamage;
        ASSERT_TRUE(got.known);
        ASSERT_EQ(got.rectCount, static_cast<int>(c.damage.size()));
        for (int i = 0; i < got.rectCount; ++i) {
            const RECT& r = got.rects[i];
            const RECT& want = c.damage[static_cast<std::size_t>(i)];
            EXPECT_TRUE(r.left == want.left && r.top == want.top && r.right == want.right && r.bottom == want.bottom)
                << "damage " << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DeferredCases, ::testing::ValuesIn(kModes), ModeName);

}  // namespace
