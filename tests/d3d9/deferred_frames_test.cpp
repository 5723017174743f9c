// The deferred device (records frames, draws and sends only what changed)
// against the eager one (runs every call at once): random sequences of
// frames, played on both, must present the same bytes in every frame. The
// sequences mix what the program and its users do: identical frames, colour
// changes, camera drags, resizes, locks between frames, clears with
// rectangles, viewports, frames that do not clear, sloped depth and every
// depth compare. The deferred device's damage must also hold every pixel
// that changed since the frame presented before.
//
// Two backends: the headless one, which keeps each presented surface (so
// the device swaps buffers), and one that copies frames into a surface of
// its own and, as the SDL one does, copies only the damage when it holds
// the frame before; its window is hidden now and then, and what it shows
// once visible again must be the eager device's frame.
#include "copying_backend.h"
#include <case_names.h>
#include "device_fixture.h"

#include <d3d9_device_mode.h>
#include <d3dx9.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;  // cases print as their names

constexpr int kQuads = 6;
constexpr UINT kBufferBytes = kQuads * 4 * sizeof(Vertex);

// One presented frame: its bytes, row after row, and the damage it came with.
struct Shown {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    win32::FrameDamage damage;
};

Shown Capture() {
    const win32::FrameImage f = headless::LastFrame();
    Shown s;
    s.width = f.width;
    s.height = f.height;
    s.damage = f.damage;
    const std::size_t row = static_cast<std::size_t>(f.width) * (f.format == win32::PixelFormat::R5G6B5 ? 2 : 4);
    const auto* src = static_cast<const std::uint8_t*>(f.pixels);
    for (int y = 0; y < f.height; ++y) s.bytes.insert(s.bytes.end(), src + y * f.pitchBytes, src + y * f.pitchBytes + row);
    return s;
}

// The camera, the geometry and the states one frame is drawn with.
struct Scene {
    float angle = 0, height = 1.0f, distance = 3.0f, nearPlane = 0.0f;
    Vertex vertices[kQuads * 4]{};
    DWORD clearColor = 0xFF0000FF;
    DWORD zFunc = D3DCMP_LESSEQUAL, cull = D3DCULL_NONE;
    BOOL lighting = FALSE, zWrite = TRUE;
    bool clearEveryFrame = true;
    std::vector<D3DRECT> extraClears;
    D3DVIEWPORT9 viewport{};  // Width 0: the whole back buffer
    int quadsDrawn = kQuads;
};

class Player {
public:
    Player(IDirect3D9* d3d, HWND hwnd, D3DFORMAT format) : d3d_(d3d), hwnd_(hwnd), format_(format) {}
    ~Player() { Release(); }

    bool Make(UINT width, UINT height) {
        Release();
        params_ = WindowedParams(width, height, format_);
        if (FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd_, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                      &params_, &device_))) {
            return false;
        }
        return SUCCEEDED(device_->CreateVertexBuffer(kBufferBytes, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT,
                                                     &vb_, nullptr));
    }

    bool Reset(UINT width, UINT height) {
        params_.BackBufferWidth = width;
        params_.BackBufferHeight = height;
        return SUCCEEDED(device_->Reset(&params_));
    }

    void Write(const Scene& s, DWORD flags) {
        void* p = nullptr;
        if (FAILED(vb_->Lock(0, 0, &p, flags))) return;
        if ((flags & D3DLOCK_READONLY) == 0) std::memcpy(p, s.vertices, sizeof s.vertices);
        vb_->Unlock();
    }

    HRESULT Frame(const Scene& s) {
        IDirect3DDevice9* d = device_;
        D3DVIEWPORT9 vp{0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
        if (s.viewport.Width != 0 && s.viewport.X + s.viewport.Width <= vp.Width &&
            s.viewport.Y + s.viewport.Height <= vp.Height) {
            vp = s.viewport;
        }
        d->SetViewport(&vp);
        if (s.clearEveryFrame) d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, s.clearColor, 1.0f, 0);
        if (!s.extraClears.empty()) {
            d->Clear(static_cast<DWORD>(s.extraClears.size()), s.extraClears.data(), D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                     s.clearColor ^ 0x00FFFF00, 0.5f, 0);
        }
        d->BeginScene();
        D3DXVECTOR3 eye(s.distance * std::sin(s.angle), s.height, -s.distance * std::cos(s.angle));
        D3DXVECTOR3 at(0.5f, 0.0f, 0.5f), up(0.0f, 1.0f, 0.0f);
        D3DXMATRIX view, projection, world;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f,
                                   static_cast<float>(vp.Width) / static_cast<float>(vp.Height), s.nearPlane, 100.0f);
        D3DXMatrixIdentity(&world);
        d->SetTransform(D3DTS_VIEW, &view);
        d->SetTransform(D3DTS_PROJECTION, &projection);
        d->SetTransform(D3DTS_WORLD, &world);
        d->SetRenderState(D3DRS_LIGHTING, s.lighting);
        d->SetRenderState(D3DRS_CULLMODE, s.cull);
        d->SetRenderState(D3DRS_ZFUNC, s.zFunc);
        d->SetRenderState(D3DRS_ZWRITEENABLE, s.zWrite);
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        d->SetStreamSource(0, vb_, 0, sizeof(Vertex));
        for (int q = 0; q < s.quadsDrawn; ++q) d->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(4 * q), 2);
        d->EndScene();
        return d->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    void Release() {
        if (vb_ != nullptr) vb_->Release();
        if (device_ != nullptr) device_->Release();
        vb_ = nullptr;
        device_ = nullptr;
    }

    IDirect3D9* d3d_;
    HWND hwnd_;
    D3DFORMAT format_;
    D3DPRESENT_PARAMETERS params_{};
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DVertexBuffer9* vb_ = nullptr;
};

// One step between frames, and what it does to the scene or the device.
enum class Step { Same, Recolour, Drag, Zoom, Resize, NewDevice, LockSame, LockReadOnly, RectClears, Viewport,
                  NoClear, DepthStates, Gouraud, SlopedDepth, FewerQuads, HideOrShow, Count };

struct Script {
    std::vector<Step> steps;
    std::vector<std::uint32_t> values;  // one random number per step
};

Script MakeScript(std::uint32_t seed, int frames) {
    std::mt19937 rng(seed);
    Script s;
    for (int i = 0; i < frames; ++i) {
        // Half of the steps repeat the frame or drag: what an idle or busy window does most.
        const std::uint32_t r = rng();
        Step step = r % 4 == 0 ? Step::Same : r % 4 == 1 ? Step::Drag
                                                         : static_cast<Step>(rng() % static_cast<int>(Step::Count));
        s.steps.push_back(step);
        s.values.push_back(rng());
    }
    return s;
}

void InitialScene(Scene* s) {
    for (int q = 0; q < kQuads; ++q) {
        const float x = 0.25f * static_cast<float>(q % 3), z = 0.4f * static_cast<float>(q / 3), y = 0.05f * q;
        const D3DCOLOR c = 0xFF000000u | (0x2040F0u * static_cast<std::uint32_t>(q + 1));
        Vertex* v = &s->vertices[4 * q];
        v[0] = {x, y, z, c};
        v[1] = {x, y, z + 0.5f, c};
        v[2] = {x + 0.5f, y, z, c};
        v[3] = {x + 0.5f, y, z + 0.5f, c};
    }
}

struct Played {
    std::vector<Shown> frames;  // empty bytes while the window was hidden
    std::vector<HRESULT> results;
    int backendPresents = 0;
};

// The script on `hwnd`; `backend` is the copying one when the window is its.
Played PlayOn(IDirect3D9* d3d, HWND hwnd, D3DFORMAT format, const Script& script, CopyingBackend* backend) {
    Played out;
    Player player(d3d, hwnd, format);
    UINT width = 64, height = 48;
    Scene scene;
    bool hidden = false;
    InitialScene(&scene);
    if (!player.Make(width, height)) return out;
    player.Write(scene, 0);
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const std::uint32_t v = script.values[i];
        switch (script.steps[i]) {
            case Step::Same: break;
            case Step::Recolour: {
                Vertex* quad = &scene.vertices[4 * (v % kQuads)];
                for (int k = 0; k < 4; ++k) quad[k].color = 0xFF000000u | (v >> 8);
                player.Write(scene, 0);
                break;
            }
            case Step::Drag: scene.angle += static_cast<float>(static_cast<int>(v % 41) - 20) * 0.01f;
                scene.height += static_cast<float>(static_cast<int>(v % 7) - 3) * 0.05f;
                break;
            case Step::Zoom: scene.distance = 1.5f + static_cast<float>(v % 30) * 0.1f; break;
            case Step::Resize:
                width = 16 + v % 80;
                height = 12 + (v >> 8) % 60;
                player.Reset(width, height);
                player.Write(scene, 0);
                break;
            case Step::NewDevice:
                width = 16 + v % 80;
                height = 12 + (v >> 8) % 60;
                if (!player.Make(width, height)) return out;
                player.Write(scene, 0);
                break;
            case Step::LockSame: player.Write(scene, 0); break;
            case Step::LockReadOnly: player.Write(scene, D3DLOCK_READONLY); break;
            case Step::RectClears: {
                scene.extraClears.clear();
                for (std::uint32_t k = 0; k < v % 4; ++k) {
                    const LONG x = static_cast<LONG>((v >> (4 + k)) % width), y = static_cast<LONG>((v >> (8 + k)) % height);
                    scene.extraClears.push_back({x - 5, y - 3, x + 9, y + 7});
                }
                break;
            }
            case Step::Viewport:
                if (v % 3 != 0 || scene.viewport.Width != 0) {
                    scene.viewport = D3DVIEWPORT9{};
                } else {
                    scene.viewport = D3DVIEWPORT9{v % 8, (v >> 4) % 6, width / 2 + v % 5, height / 2 + (v >> 6) % 4,
                                                  0.0f, (v % 2) != 0 ? 1.0f : 0.5f};
                }
                break;
            case Step::NoClear: scene.clearEveryFrame = false; break;
            case Step::DepthStates: {
                static constexpr DWORD kFuncs[] = {D3DCMP_NEVER, D3DCMP_LESS, D3DCMP_EQUAL, D3DCMP_LESSEQUAL,
                                                   D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
                scene.zFunc = kFuncs[v % 8];
                scene.zWrite = (v >> 3) % 2 != 0;
                scene.cull = D3DCULL_NONE + (v >> 4) % 3;
                break;
            }
            case Step::Gouraud:
                for (int k = 0; k < kQuads * 4; ++k) scene.vertices[k].color = 0xFF000000u | (v * (k + 1));
                scene.lighting = (v >> 30) != 0 ? TRUE : FALSE;
                player.Write(scene, 0);
                break;
            case Step::SlopedDepth:
                scene.nearPlane = scene.nearPlane == 0.0f ? 0.5f : 0.0f;
                break;
            case Step::FewerQuads: scene.quadsDrawn = static_cast<int>(v % (kQuads + 1)); break;
            case Step::HideOrShow:
                hidden = backend != nullptr && !hidden;
                if (backend != nullptr) backend->visible = !hidden;
                // Shown again with a frame that builds on the hidden ones.
                if (!hidden && v % 2 != 0) scene.clearEveryFrame = false;
                break;
            case Step::Count: break;
        }
        out.results.push_back(player.Frame(scene));
        if (backend == nullptr) {
            out.frames.push_back(Capture());
        } else {
            Shown s;
            if (!hidden) {
                s.width = backend->width;
                s.height = backend->height;
                s.bytes = backend->shown;
            }
            out.frames.push_back(std::move(s));
        }
        scene.clearEveryFrame = true;  // one frame without a clear at a time
    }
    return out;
}

// Plays the script on the headless window `hwnd`, or with `copying` on a
// window of a copying backend made for the run.
Played Play(IDirect3D9* d3d, HWND hwnd, D3DFORMAT format, const Script& script, d3d9sw::DeviceMode mode,
            bool copying) {
    d3d9sw::SetDeviceMode(mode);
    CopyingBackend* backend = nullptr;
    if (copying) {
        hwnd = OpenCopyingWindow("CopyingTest", &backend);
    }
    Played out = PlayOn(d3d, hwnd, format, script, backend);
    if (copying) {
        out.backendPresents = backend->presents;
        win32::ResetForTesting();
        headless::Install();
    }
    d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Deferred);
    return out;
}

// Every pixel that differs from the frame shown before lies in the damage.
void ExpectDamageHoldsChanges(const Shown& before, const Shown& now, std::size_t frame) {
    if (!now.damage.known) return;
    ASSERT_EQ(before.width, now.width) << "damage known across a size change, frame " << frame;
    ASSERT_EQ(before.height, now.height);
    const std::size_t bpp = now.bytes.size() / (static_cast<std::size_t>(now.width) * now.height);
    for (int y = 0; y < now.height; ++y) {
        for (int x = 0; x < now.width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * now.width + x) * bpp;
            if (std::memcmp(&before.bytes[at], &now.bytes[at], bpp) == 0) continue;
            bool inside = false;
            for (int r = 0; r < now.damage.rectCount; ++r) {
                const RECT& d = now.damage.rects[r];
                inside = inside || (x >= d.left && x < d.right && y >= d.top && y < d.bottom);
            }
            ASSERT_TRUE(inside) << "pixel " << x << "," << y << " changed outside the damage, frame " << frame;
        }
    }
}

struct SequenceCase {
    const char* name;
    std::uint32_t seed;
    D3DFORMAT format;
    int frames;
    bool copying;  // the copying, hiding backend instead of the headless one
};

const SequenceCase kSequences[] = {
    {"x8r8g8b8_a", 1, D3DFMT_X8R8G8B8, 120, false}, {"x8r8g8b8_b", 2, D3DFMT_X8R8G8B8, 120, false},
    {"x8r8g8b8_c", 3, D3DFMT_X8R8G8B8, 120, false}, {"x8r8g8b8_d", 4, D3DFMT_X8R8G8B8, 120, false},
    {"a8r8g8b8", 5, D3DFMT_A8R8G8B8, 120, false},   {"r5g6b5_a", 6, D3DFMT_R5G6B5, 120, false},
    {"r5g6b5_b", 7, D3DFMT_R5G6B5, 120, false},     {"long", 8, D3DFMT_X8R8G8B8, 400, false},
    {"copying_a", 11, D3DFMT_X8R8G8B8, 150, true},  {"copying_b", 12, D3DFMT_X8R8G8B8, 150, true},
    {"copying_c", 13, D3DFMT_R5G6B5, 150, true},    {"copying_long", 14, D3DFMT_X8R8G8B8, 400, true},
};

class DeferredFrames : public DeviceTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(DeferredFrames, PresentTheEagerDevicesBytesInEveryFrame) {
    const SequenceCase& c = GetParam();
    const Script script = MakeScript(c.seed, c.frames);
    const Played eager = Play(d3d, hwnd, c.format, script, d3d9sw::DeviceMode::Eager, c.copying);
    const Played deferred = Play(d3d, hwnd, c.format, script, d3d9sw::DeviceMode::Deferred, c.copying);
    ASSERT_EQ(eager.frames.size(), script.steps.size());
    ASSERT_EQ(deferred.frames.size(), eager.frames.size());
    int damageKnown = 0, unchanged = 0, compared = 0;
    for (std::size_t i = 0; i < eager.frames.size(); ++i) {
        compared += eager.frames[i].bytes.empty() ? 0 : 1;
        ASSERT_EQ(deferred.results[i], eager.results[i]) << "frame " << i;
        ASSERT_EQ(deferred.frames[i].width, eager.frames[i].width) << "frame " << i;
        ASSERT_EQ(deferred.frames[i].height, eager.frames[i].height) << "frame " << i;
        ASSERT_TRUE(deferred.frames[i].bytes == eager.frames[i].bytes)
            << "frame " << i << " after step " << static_cast<int>(script.steps[i]);
        EXPECT_FALSE(eager.frames[i].damage.known) << "the eager device presents whole frames";
        if (i > 0 && !c.copying) ExpectDamageHoldsChanges(deferred.frames[i - 1], deferred.frames[i], i);
        if (deferred.frames[i].damage.known) {
            ++damageKnown;
            if (deferred.frames[i].damage.rectCount == 0) ++unchanged;
        }
    }
    EXPECT_GT(compared, c.frames / 4);
    if (c.copying) {
        // Hidden frames are not sent at all.
        EXPECT_LT(deferred.backendPresents, eager.backendPresents);
        return;
    }
    // The sequences repeat and drag often: most frames must not be whole.
    EXPECT_GT(damageKnown, c.frames / 4);
    EXPECT_GT(unchanged, c.frames / 20);
}

INSTANTIATE_TEST_SUITE_P(Sequences, DeferredFrames, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& param) { return std::string(param.param.name); });

// Within one frame: a draw shows the vertex bytes of its own call, not
// those a later lock writes before the present, on both devices; also when
// the buffer is still locked at the draw and written after it.
struct LockCase {
    const char* name;
    DWORD flags;
    bool drawWhileLocked;
};

const LockCase kLockCases[] = {
    {"write", 0, false},
    {"discard", D3DLOCK_DISCARD, false},
    {"nooverwrite", D3DLOCK_NOOVERWRITE, false},
    {"draw_while_locked", 0, true},
};

class DrawsKeepTheirBytes : public DeviceTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(DrawsKeepTheirBytes, UntilThePresentThatShowsThem) {
    const LockCase& c = GetParam();
    constexpr D3DCOLOR kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
    std::vector<std::uint32_t> shown[2];
    const d3d9sw::DeviceMode modes[2] = {d3d9sw::DeviceMode::Eager, d3d9sw::DeviceMode::Deferred};
    for (int m = 0; m < 2; ++m) {
        d3d9sw::SetDeviceMode(modes[m]);
        ASSERT_EQ(MakeDevice(WindowedParams(32, 16)), D3D_OK);
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(64, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
        // A quad over the left half in clip space (identity transforms).
        auto write = [&](Vertex* v, D3DCOLOR color) {
            const Vertex quad[4] = {{-1, 1, 0.5f, color}, {0, 1, 0.5f, color}, {-1, -1, 0.5f, color}, {0, -1, 0.5f, color}};
            std::memcpy(v, quad, sizeof quad);
        };
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        write(static_cast<Vertex*>(p), kRed);
        if (!c.drawWhileLocked) vb->Unlock();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        if (c.drawWhileLocked) {
            write(static_cast<Vertex*>(p), kGreen);  // through the pointer the draw came after
            vb->Unlock();
        } else {
            ASSERT_EQ(vb->Lock(0, 0, &p, c.flags), D3D_OK);
            write(static_cast<Vertex*>(p), kGreen);
            vb->Unlock();
        }
        device->EndScene();
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        shown[m] = headless::LastFrameArgb().argb;
        ASSERT_EQ(shown[m].size(), 32u * 16u);
        EXPECT_EQ(shown[m][8 * 32 + 4], kRed) << (m == 0 ? "eager" : "deferred");
        EXPECT_EQ(shown[m][8 * 32 + 28], 0xFF0000FFu);
        // The next frame draws the green bytes.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
        device->BeginScene();
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        device->EndScene();
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(headless::LastFrameArgb().argb[8 * 32 + 4], kGreen) << (m == 0 ? "eager" : "deferred");
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }
    d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Deferred);
    EXPECT_TRUE(shown[0] == shown[1]);
}

INSTANTIATE_TEST_SUITE_P(Locks, DrawsKeepTheirBytes, ::testing::ValuesIn(kLockCases),
                         [](const ::testing::TestParamInfo<LockCase>& param) { return std::string(param.param.name); });

}  // namespace
