// Edge cases of the deferred device, each on the eager and the deferred
// device: a draw range that wraps past 2^64, depth written while the window
// is hidden, two devices taking turns on one window, draws from a buffer
// still locked, presents that fail, and a busy frame among idle ones. What
// the device keeps in memory is read through d3d9_device_memory.h.
#include "edge_fixture.h"

#include <d3d9_device_memory.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// --- The draw's byte range --------------------------------------------------

struct RangeCase {
    const char* name;
    UINT bufferBytes, offset, stride, startVertex, triangles;
    HRESULT expected;
};

// A 16-byte vertex; the last one needs only its own bytes.
const RangeCase kRanges[] = {
    // 1432168486 * (3 * 4293429685 - 1) + 16 wraps to about 2 kB past 2^64.
    {"wraps_past_2_64", 4096, 0, 1432168486u, 0, 4293429685u, D3DERR_INVALIDCALL},
    {"offset_past_end", 4096, 4096, 16, 0, 1, D3DERR_INVALIDCALL},
    {"last_vertex_short", 63, 16, 16, 0, 1, D3DERR_INVALIDCALL},
    {"exact_fit", 48, 0, 16, 0, 1, D3D_OK},
    {"exact_fit_wide_stride", 2 * 64 + 16, 0, 64, 0, 1, D3D_OK},
    {"one_byte_short_wide_stride", 2 * 64 + 15, 0, 64, 0, 1, D3DERR_INVALIDCALL},
    {"start_vertex_huge", 4096, 0, 16, 0xFFFFFFFFu, 1, D3DERR_INVALIDCALL},
};

class DrawRange : public EdgeTest {};

TEST_P(DrawRange, AcceptsOnlyRangesInsideTheBuffer) {
    ASSERT_EQ(MakeDevice(WindowedParams(16, 16, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE)), D3D_OK);
    for (const RangeCase& c : kRanges) {
        SCOPED_TRACE(c.name);
        IDirect3DVertexBuffer9* vb = Buffer(device, c.bufferBytes);
        ASSERT_NE(vb, nullptr);
        device->SetStreamSource(0, vb, c.offset, c.stride);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, c.startVertex, c.triangles), c.expected);
        device->EndScene();
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DrawRange, ::testing::ValuesIn(kModes), ModeName);

// --- Hidden windows and shared windows --------------------------------------

class WindowFrames : public EdgeTest {};

// A frame skipped while the window is hidden still leaves its depth for a
// later frame that does not clear it.
TEST_P(WindowFrames, DepthWrittenWhileHiddenHoldsAfterward) {
    const HWND window = CopyingWindow();
    IDirect3DDevice9* d = DeviceOn(window, 16, true);
    ASSERT_NE(d, nullptr);
    std::vector<Vertex> both = Covering(0.5f, 0xFF00FF00);
    const std::vector<Vertex> red = Covering(0.8f, 0xFFFF0000);
    both.insert(both.end(), red.begin(), red.end());
    ASSERT_NE(Buffer(d, 6 * sizeof(Vertex), both), nullptr);
    auto present = [&] { return d->Present(nullptr, nullptr, nullptr, nullptr); };

    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    ASSERT_EQ(present(), D3D_OK);
    copying->visible = false;
    // Hidden: depth 0.5 everywhere, then a frame that clears only colour.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    d->EndScene();
    ASSERT_EQ(present(), D3D_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(present(), D3D_OK);
    copying->visible = true;
    // Red at 0.8 fails against 0.5: the window stays black.
    d->BeginScene();
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 3, 1);
    d->EndScene();
    ASSERT_EQ(present(), D3D_OK);
    EXPECT_EQ(ShownAt(8, 8), 0u);
}

// Two devices presenting in turn to one window: each frame shows its own
// device's picture, though each device's own frame did not change.
TEST_P(WindowFrames, TwoDevicesTakingTurnsEachShowTheirFrame) {
    const HWND window = CopyingWindow();
    IDirect3DDevice9* a = DeviceOn(window, 32, true);
    IDirect3DDevice9* b = DeviceOn(window, 32, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto frame = [](IDirect3DDevice9* d, D3DCOLOR c) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1.0f, 0);
        return d->Present(nullptr, nullptr, nullptr, nullptr);
    };
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_EQ(frame(a, 0xFFFF0000), D3D_OK);
        EXPECT_EQ(ShownAt(5, 5), 0xFF0000u) << "turn " << turn;
        ASSERT_EQ(frame(b, 0xFF0000FF), D3D_OK);
        EXPECT_EQ(ShownAt(5, 5), 0x0000FFu) << "turn " << turn;
    }
}

// Once the other device is gone, the window's frame is known again: an
// unchanged frame sends nothing.
TEST_P(WindowFrames, UnchangedAgainOnceTheOtherDeviceIsGone) {
    const HWND window = CopyingWindow();
    IDirect3DDevice9* a = DeviceOn(window, 32, true);
    ASSERT_NE(a, nullptr);
    auto frame = [](IDirect3DDevice9* d, D3DCOLOR c) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1.0f, 0);
        return d->Present(nullptr, nullptr, nullptr, nullptr);
    };
    {
        IDirect3DDevice9* b = nullptr;
        D3DPRESENT_PARAMETERS pp = WindowedParams(32, 32, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE, window);
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &pp, &b),
                  D3D_OK);
        ASSERT_EQ(frame(a, 0xFFFF0000), D3D_OK);
        ASSERT_EQ(frame(b, 0xFF0000FF), D3D_OK);
        b->Release();
    }
    ASSERT_EQ(frame(a, 0xFFFF0000), D3D_OK);
    EXPECT_EQ(ShownAt(5, 5), 0xFF0000u);
    ASSERT_EQ(frame(a, 0xFFFF0000), D3D_OK);
    EXPECT_EQ(ShownAt(5, 5), 0xFF0000u);
    if (GetParam() == d3d9sw::DeviceMode::Eager) return;  // it presents whole frames
    EXPECT_TRUE(copying->lastDamage.known);
    EXPECT_EQ(copying->lastDamage.rectCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowFrames, ::testing::ValuesIn(kModes), ModeName);

// --- Memory the device keeps -------------------------------------------------

class KeptMemory : public EdgeTest {};

// 200 one-triangle draws from an 8 MB buffer still locked keep copies of
// the drawn bytes only, and draws of unchanged bytes share one copy.
TEST_P(KeptMemory, DrawsFromALockedBufferCopyOnlyWhatTheyDraw) {
    ASSERT_EQ(MakeDevice(WindowedParams(32, 32, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE)), D3D_OK);
    constexpr UINT kBytes = 8u << 20;
    IDirect3DVertexBuffer9* vb = Buffer(device, kBytes);
    ASSERT_NE(vb, nullptr);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    auto* v = static_cast<Vertex*>(p);
    for (int i = 0; i < 600; ++i) v[i] = {(i % 3) * 0.01f - 0.5f + (i / 3) * 0.005f, (i % 3 == 1) ? 0.5f : -0.5f, 0.5f, 0xFF00FF00};
    const std::uint64_t before = d3d9testing::VertexBytesHeld();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 3 * i, 1), D3D_OK);
    const std::uint64_t distinct = d3d9testing::VertexBytesHeld() - before;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    const std::uint64_t repeated = d3d9testing::VertexBytesHeld() - before - distinct;
    device->EndScene();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    vb->Unlock();
    if (GetParam() == d3d9sw::DeviceMode::Eager) {
        EXPECT_EQ(distinct + repeated, 0u) << "the eager device draws at once and copies nothing";
        return;
    }
    EXPECT_LE(distinct, 200u * 3 * sizeof(Vertex));
    EXPECT_LE(repeated, 3u * sizeof(Vertex)) << "unchanged bytes of the same lock are copied once";
}

// Presents that fail before showing anything still end the frame: the next
// frames do not pile up in one record.
struct FailedPresentCase {
    const char* name;
    enum { SourceRectUnderDiscard, NoWindow, InjectedFailure } how;
};

const FailedPresentCase kFailedPresents[] = {
    {"source_rect_under_discard", FailedPresentCase::SourceRectUnderDiscard},
    {"no_window", FailedPresentCase::NoWindow},
    {"injected_failure", FailedPresentCase::InjectedFailure},
};

TEST_P(KeptMemory, FailedPresentsDoNotGrowTheRecord) {
    for (const FailedPresentCase& c : kFailedPresents) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(MakeDevice(WindowedParams(16, 16, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE)), D3D_OK);
        ASSERT_NE(Buffer(device, 3 * sizeof(Vertex), Covering(0.5f, 0xFF00FF00)), nullptr);
        const RECT source{0, 0, 8, 8};
        constexpr int kFrames = 2000;
        if (c.how == FailedPresentCase::InjectedFailure) d3d9fault::FailCalls(d3d9fault::Op::Present, kFrames);
        for (int frame = 0; frame < kFrames; ++frame) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | frame, 1.0f, 0);
            device->BeginScene();
            device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
            device->EndScene();
            HRESULT hr = D3D_OK;
            switch (c.how) {
                case FailedPresentCase::SourceRectUnderDiscard: hr = device->Present(&source, nullptr, nullptr, nullptr); break;
                case FailedPresentCase::NoWindow:
                    hr = device->Present(nullptr, nullptr, reinterpret_cast<HWND>(std::uintptr_t{0xDEAD0}), nullptr);
                    break;
                case FailedPresentCase::InjectedFailure: hr = device->Present(nullptr, nullptr, nullptr, nullptr); break;
            }
            ASSERT_TRUE(FAILED(hr)) << "frame " << frame;
        }
        const d3d9testing::KeptRecords kept = d3d9testing::RecordsKeptBy(device);
        EXPECT_LE(kept.opCapacity, 64u * (kept.pooled + 1)) << "ops of failed frames piled up";
        // The buffers hold the last failed frame, as on the eager device.
        device->BeginScene();
        device->EndScene();
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
}

// A few busy frames do not leave their room for ops behind; a program that
// always draws many ops keeps it.
TEST_P(KeptMemory, RecordsGiveBackABusyFramesRoom) {
    ASSERT_EQ(MakeDevice(WindowedParams(16, 16, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE)), D3D_OK);
    ASSERT_NE(Buffer(device, 3 * sizeof(Vertex), Covering(0.5f, 0xFF00FF00)), nullptr);
    auto frames = [&](int count, int draws, int colour) {
        for (int frame = 0; frame < count; ++frame) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | (colour + frame), 1.0f, 0);
            device->BeginScene();
            for (int i = 0; i < draws; ++i) device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
            device->EndScene();
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        }
    };
    constexpr std::size_t kBusy = 20000;
    frames(3, static_cast<int>(kBusy), 0);
    const d3d9testing::KeptRecords busy = d3d9testing::RecordsKeptBy(device);
    frames(30, 1, 100);
    const d3d9testing::KeptRecords idle = d3d9testing::RecordsKeptBy(device);
    if (GetParam() == d3d9sw::DeviceMode::Eager) {
        EXPECT_EQ(busy.opCapacity, 0u) << "the eager device records nothing";
        return;
    }
    EXPECT_GE(busy.opCapacity, kBusy) << "busy frames keep their room while they last";
    EXPECT_LE(idle.opCapacity, 1024u * idle.pooled);
}

INSTANTIATE_TEST_SUITE_P(Modes, KeptMemory, ::testing::ValuesIn(kModes), ModeName);

}  // namespace
