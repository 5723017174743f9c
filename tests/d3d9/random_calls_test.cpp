// Random device calls, not frames: clears of colour, depth or both (whole or
// in rectangles), scenes begun and ended out of turn, draws with stale
// ranges, buffers locked and left locked across draws, buffers released,
// viewports, depth and cull states, resets, presents that fail, and a window
// hidden and shown at any point. Played on the eager and the deferred device
// with a window that copies frames (only the damage when it holds the frame
// before): every present must give the same result, and every frame the
// window shows must hold the same bytes.
#include "copying_backend.h"
#include <case_names.h>
#include "device_fixture.h"

#include <d3d9_device_mode.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;  // cases print as their names

// Positions are untransformed, so the world matrix, the viewport and culling set in Step act on
// the draws.
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
// Exactly enough for the furthest draw in Step: a stream offset of one vertex, start vertex 2 and
// three listed triangles read vertices 3 to 11. Larger picks there need a larger count here.
constexpr int kVerticesPerBuffer = 12;

struct Played {
    std::vector<HRESULT> results;                 // of every present
    std::vector<std::vector<std::uint8_t>> shown;  // what the window shows after it; empty: hidden or failed
};

// One buffer of the run: the pointer of a lock left open, and its kind.
struct Buffer {
    IDirect3DVertexBuffer9* vb = nullptr;
    // Null means no lock is open; readOnly has meaning only while this is set.
    void* locked = nullptr;
    bool readOnly = false;
};

// Plays one seeded run on a fresh device. Both modes must see the same calls, yet some picks
// depend on what a call returned: a failed Lock skips Fill and its picks. A difference in such a
// result therefore shifts every later step. The generator is not reseeded between runs, so each
// run needs a new player.
class RandomPlayer {
public:
    RandomPlayer(IDirect3D9* d3d, std::uint32_t seed) : d3d_(d3d), rng_(seed) {}

    Played Play(d3d9sw::DeviceMode mode, int steps) {
        d3d9sw::SetDeviceMode(mode);
        const HWND window = OpenCopyingWindow("RandomCalls", &backend_);
        params_ = WindowedParams(24, 20, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE, window);
        // Depth clears and the depth states in Step need a depth buffer to act on.
        params_.EnableAutoDepthStencil = TRUE;
        params_.AutoDepthStencilFormat = D3DFMT_D16;
        Played out;
        // If creation fails the run stays empty. Two empty runs compare equal, so only the
        // shown-frame total at the end of the test counts against them.
        if (SUCCEEDED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &params_, &device_))) {
            NewBuffer();
            NewBuffer();
            DefaultStates();
            for (int s = 0; s < steps; ++s) Step(&out);
            // Closes any lock still open and gives up each buffer before the device goes; clear()
            // below only forgets the entries.
            for (Buffer& b : buffers_) Drop(b);
            device_->Release();
        }
        device_ = nullptr;
        buffers_.clear();
        win32::ResetForTesting();
        headless::Install();
        d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Deferred);
        return out;
    }

private:
    // Gives 0 to n - 1; n must not be zero, so buffers_ must hold an entry whenever one is picked
    // from it.
    std::uint32_t Pick(std::uint32_t n) { return rng_() % n; }

    // Needed after creation and again after a reset, which puts states back to their defaults.
    // Lighting is on by default, and with no lights set the vertex colours would not show.
    void DefaultStates() {
        device_->SetFVF(kFvf);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    }

    void Fill(Vertex* v) {
        for (int i = 0; i < kVerticesPerBuffer; ++i) {
            // The cast to int comes before the subtraction, which would wrap in unsigned
            // arithmetic. Picks 0 to 8 give -1.2 to 1.2, so some vertices fall outside the clip
            // range of -1 to 1.
            v[i].x = static_cast<float>(static_cast<int>(Pick(9)) - 4) * 0.3f;
            v[i].y = static_cast<float>(static_cast<int>(Pick(9)) - 4) * 0.3f;
            // Five coarse depths make ties common, which is where LESS, LESSEQUAL and EQUAL part
            // ways.
            v[i].z = static_cast<float>(Pick(5)) * 0.25f;
            // At most 3 * 0x405020 = 0xC0F060, so no channel carries into the next or into alpha.
            v[i].color = 0xFF000000u | Pick(4) * 0x405020u;
        }
    }

    void NewBuffer() {
        Buffer b;
        if (SUCCEEDED(device_->CreateVertexBuffer(kVerticesPerBuffer * sizeof(Vertex), 0, kFvf, D3DPOOL_DEFAULT,
                                                  &b.vb, nullptr))) {
            buffers_.push_back(b);
        }
    }

    // Leaves the entry with a dangling pointer; the caller must erase or clear it.
    static void Drop(Buffer& b) {
        if (b.locked != nullptr) b.vb->Unlock();
        b.vb->Release();
    }

    void Clear() {
        const D3DCOLOR color = 0xFF000000u | Pick(3) * 0x7F00FFu;
        // Depth alone one time in four, colour alone also one in four (3/4 * 1/3), both otherwise.
        const DWORD flags = Pick(4) == 0   ? D3DCLEAR_ZBUFFER
                            : Pick(3) == 0 ? D3DCLEAR_TARGET
                                           : D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
        const float z = static_cast<float>(Pick(3)) * 0.5f;
        if (Pick(3) != 0) {
            device_->Clear(0, nullptr, flags, color, z, 0);
            return;
        }
        D3DRECT rects[3];
        for (D3DRECT& r : rects) {
            // Corners run from -3 to 26 and -3 to 22, and sizes from -5 to 14, so rectangles may
            // be empty, inverted or partly or wholly off the target.
            const LONG x = static_cast<LONG>(Pick(30)) - 3, y = static_cast<LONG>(Pick(26)) - 3;
            r = {x, y, x + static_cast<LONG>(Pick(20)) - 5, y + static_cast<LONG>(Pick(20)) - 5};
        }
        device_->Clear(1 + Pick(3), rects, flags, color, z, 0);
    }

    // Locks, writes through a lock left open, or unlocks one buffer.
    void Lock() {
        Buffer& b = buffers_[Pick(static_cast<std::uint32_t>(buffers_.size()))];
        if (b.locked != nullptr) {
            if (Pick(2) == 0) {
                b.vb->Unlock();
                b.locked = nullptr;
            } else if (!b.readOnly) {
                // Writes straight to memory with no device call, possibly after draws that read
                // the same vertices.
                Fill(static_cast<Vertex*>(b.locked));
            }
            return;
        }
        const DWORD flags = Pick(4) == 0 ? D3DLOCK_READONLY : 0;
        void* p = nullptr;
        if (FAILED(b.vb->Lock(0, 0, &p, flags))) return;
        if (flags == 0) Fill(static_cast<Vertex*>(p));
        if (Pick(3) == 0) {
            b.locked = p;  // left open across the draws that follow
            b.readOnly = flags != 0;
        } else {
            b.vb->Unlock();
        }
    }

    void Present(Played* out, bool sourceRect) {
        const RECT r{0, 0, 4, 4};
        const HRESULT hr = device_->Present(sourceRect ? &r : nullptr, nullptr, nullptr, nullptr);
        out->results.push_back(hr);
        // Pushed even for a failed or hidden present, so that shown[i] always belongs to
        // results[i].
        out->shown.push_back(backend_->visible && SUCCEEDED(hr) ? backend_->shown : std::vector<std::uint8_t>{});
    }

    void Reset() {
        device_->EndScene();
        // Works on a copy: params_ must keep the last accepted size, because the viewport step
        // computes from it.
        D3DPRESENT_PARAMETERS next = params_;
        if (Pick(2) == 0) {
            next.BackBufferWidth = 16 + Pick(16);
            next.BackBufferHeight = 12 + Pick(12);
        }
        if (SUCCEEDED(device_->Reset(&next))) params_ = next;
        DefaultStates();
    }

    void Step(Played* out) {
        switch (Pick(16)) {
            case 0: case 1: Clear(); break;
            case 2: device_->BeginScene(); break;
            case 3: device_->EndScene(); break;
            case 4: case 5: case 6:
                device_->DrawPrimitive(Pick(2) == 0 ? D3DPT_TRIANGLELIST : D3DPT_TRIANGLESTRIP, Pick(3), 1 + Pick(3));
                break;
            case 7: Lock(); break;
            case 8: {
                const Buffer& b = buffers_[Pick(static_cast<std::uint32_t>(buffers_.size()))];
                device_->SetStreamSource(0, b.vb, Pick(2) * sizeof(Vertex), sizeof(Vertex));
                break;
            }
            case 9: {
                const std::size_t i = Pick(static_cast<std::uint32_t>(buffers_.size()));
                // The buffer may still be the stream source, or used by draws not yet presented.
                Drop(buffers_[i]);
                buffers_.erase(buffers_.begin() + static_cast<std::ptrdiff_t>(i));
                NewBuffer();
                break;
            }
            case 10: {
                const UINT w = params_.BackBufferWidth, h = params_.BackBufferHeight;
                D3DVIEWPORT9 vp{Pick(8), Pick(8), 0, 0, 0.0f, Pick(2) == 0 ? 1.0f : 0.5f};
                // X is at most 7 and the width at least 16 after a resize, so the pick is never
                // from zero. With w = 24 and X = 7 the width is 1 to 17, ending at 24 at most.
                vp.Width = 1 + Pick(w - vp.X);
                vp.Height = 1 + Pick(h - vp.Y);
                if (Pick(2) == 0) vp = D3DVIEWPORT9{0, 0, w, h, 0.0f, 1.0f};
                device_->SetViewport(&vp);
                break;
            }
            case 11: {
                static const DWORD kFuncs[] = {D3DCMP_LESS, D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_ALWAYS, D3DCMP_EQUAL};
                device_->SetRenderState(D3DRS_ZFUNC, kFuncs[Pick(5)]);
                // D3DCULL_NONE, D3DCULL_CW and D3DCULL_CCW are consecutive values.
                device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE + Pick(3));
                device_->SetRenderState(D3DRS_ZENABLE, Pick(4) != 0);
                D3DMATRIX m{};
                m._11 = m._22 = m._33 = m._44 = 1.0f;
                m._41 = static_cast<float>(Pick(5)) * 0.1f;
                device_->SetTransform(D3DTS_WORLD, &m);
                break;
            }
            case 12: backend_->visible = Pick(3) != 0; break;
            case 13: Present(out, Pick(4) == 0); break;  // a source rectangle fails under DISCARD
            case 14: Present(out, false); break;
            case 15:
                // One step in 64 on average, about five resets in a run of 300 steps.
                if (Pick(4) == 0) Reset();
                break;
        }
    }

    IDirect3D9* d3d_;
    std::mt19937 rng_;
    CopyingBackend* backend_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS params_{};
    std::vector<Buffer> buffers_;
};

// Cheap (tiny frames): thousands of seeds. A hidden frame's lost depth
// showed at seed 2027.
struct SeedRange {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::uint32_t first, count;
    int steps;
};

const SeedRange kSeedRanges[] = {
    {"short_a", 1, 3000, 300},
    {"short_b", 3001, 3000, 300},
    {"long", 10001, 200, 3000},
};

class RandomCalls : public DeviceTest, public ::testing::WithParamInterface<SeedRange> {};

TEST_P(RandomCalls, EagerAndDeferredShowTheSameOnACopyingWindow) {
    const SeedRange& c = GetParam();
    int compared = 0;
    for (std::uint32_t seed = c.first; seed < c.first + c.count; ++seed) {
        const Played eager = RandomPlayer(d3d, seed).Play(d3d9sw::DeviceMode::Eager, c.steps);
        const Played deferred = RandomPlayer(d3d, seed).Play(d3d9sw::DeviceMode::Deferred, c.steps);
        // Checked first, because the loop indexes both runs by the eager count.
        ASSERT_EQ(deferred.results.size(), eager.results.size()) << "seed " << seed;
        for (std::size_t i = 0; i < eager.results.size(); ++i) {
            ASSERT_EQ(deferred.results[i], eager.results[i]) << "seed " << seed << " present " << i;
            // Compared inside ASSERT_TRUE, so a mismatch prints the seed and present, not two
            // whole frames.
            ASSERT_TRUE(deferred.shown[i] == eager.shown[i]) << "seed " << seed << " present " << i;
            compared += eager.shown[i].empty() ? 0 : 1;
        }
    }
    // Guards against a pass with nothing compared: 3000 seeds of 300 steps must show more than
    // 9000 frames. About one step in eight presents, so the bar is low.
    EXPECT_GT(compared, static_cast<int>(c.count) * c.steps / 100) << "too few frames shown to compare";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomCalls, ::testing::ValuesIn(kSeedRanges),
                         [](const ::testing::TestParamInfo<SeedRange>& param) { return std::string(param.param.name); });

}  // namespace
