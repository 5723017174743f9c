// A device in the mode a test is instantiated with (eager or deferred),
// optionally on a window of a copying backend, with the buffers and states
// the edge tests draw with.
#pragma once

#include "copying_backend.h"
#include "device_fixture.h"

#include <d3d9_device_mode.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Gives the edge tests devices in one of two modes and holds a reference to what they create until
// teardown. A test takes a window, makes a device on it with DeviceOn, then calls Buffer, which
// also leaves that device ready to draw; ShownAt reads back the colour that reached the copying
// backend. SetUp picks the mode before the test body makes its devices, and TearDown puts back the
// mode and backend, which outlive a single test.
struct Vertex {
    float x, y, z;
    D3DCOLOR color;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

const d3d9sw::DeviceMode kModes[] = {d3d9sw::DeviceMode::Eager, d3d9sw::DeviceMode::Deferred};

inline std::string ModeName(const ::testing::TestParamInfo<d3d9sw::DeviceMode>& info) {
    return info.param == d3d9sw::DeviceMode::Eager ? "eager" : "deferred";
}

// A device in the chosen mode, and optionally a window of a copying backend.
class EdgeTest : public DeviceTest, public ::testing::WithParamInterface<d3d9sw::DeviceMode> {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        d3d9sw::SetDeviceMode(GetParam());
    }
    void TearDown() override {
        // These lists own the references, so a test must not release what DeviceOn or Buffer gave
        // it. Both go before the base teardown.
        for (IDirect3DVertexBuffer9* vb : buffers_) vb->Release();
        for (IDirect3DDevice9* d : devices_) d->Release();
        if (copying != nullptr) {
            win32::ResetForTesting();
            headless::Install();
        }
        d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Deferred);
        DeviceTest::TearDown();
    }

    HWND CopyingWindow() {
        return OpenCopyingWindow("EdgeCopying", &copying);
    }

    IDirect3DDevice9* DeviceOn(HWND window, UINT side, bool depth) { return DeviceOn(window, side, side, depth); }

    IDirect3DDevice9* DeviceOn(HWND window, UINT width, UINT height, bool depth) {
        D3DPRESENT_PARAMETERS pp = WindowedParams(width, height, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE, window);
        pp.EnableAutoDepthStencil = depth;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        IDirect3DDevice9* d = nullptr;
        EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &pp, &d),
                  D3D_OK);
        if (d != nullptr) devices_.push_back(d);
        return d;
    }

    // The copy is not checked against `bytes`, which must be at least 16 per vertex: the three of
    // Covering need 48. The new buffer also becomes stream 0, replacing the one from an earlier
    // call.
    IDirect3DVertexBuffer9* Buffer(IDirect3DDevice9* d, UINT bytes, const std::vector<Vertex>& vertices = {}) {
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(d->CreateVertexBuffer(bytes, 0, kFvf, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
        if (vb == nullptr) return nullptr;
        buffers_.push_back(vb);
        if (!vertices.empty()) {
            void* p = nullptr;
            EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
            std::memcpy(p, vertices.data(), vertices.size() * sizeof(Vertex));
            vb->Unlock();
        }
        d->SetFVF(kFvf);
        d->SetStreamSource(0, vb, 0, sizeof(Vertex));
        // The vertices have no normals, so lighting must be off for their own colour to show.
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return vb;
    }

    std::uint32_t ShownAt(int x, int y) const {
        std::uint32_t pixel = 0;
        // Four bytes a pixel, rows without padding: on a window 64 wide, (3, 2) is at (2 * 64 + 3)
        // * 4 = 524. Needs CopyingWindow to have been called first.
        std::memcpy(&pixel, &copying->shown[(static_cast<std::size_t>(y) * copying->width + x) * 4], 4);
        return pixel & 0xFFFFFFu;
    }

    CopyingBackend* copying = nullptr;

private:
    std::vector<IDirect3DDevice9*> devices_;
    std::vector<IDirect3DVertexBuffer9*> buffers_;
};

// A triangle that covers the whole target at depth `z`.
inline std::vector<Vertex> Covering(float z, D3DCOLOR color) {
    // With identity transforms the long edge is x + y = 2, which passes through the corner (1, 1),
    // so the whole -1..1 square lies inside.
    return {{-1, -1, z, color}, {-1, 3, z, color}, {3, -1, z, color}};
}
