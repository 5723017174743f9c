// Where injected failures strike: after a call's own checks, in every call.
// A call the device refuses anyway gives its own error, does not count and
// does not use up a planned failure; the next valid call gets it.
#include "device_fixture.h"
#include <case_names.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;  // cases print as their names

using d3d9fault::Op;

// The fixture's device, with a vertex buffer bound for draws; public, for
// the cases below.
class FaultPoints : public DeviceTest {
public:
    using DeviceTest::d3d;
    using DeviceTest::device;
    using DeviceTest::hwnd;
    using DeviceTest::lastParams;

    // Anything a call under test made, released at the end.
    template <class T>
    void Keep(T* object) {
        // A refused or failed creation leaves null, which is skipped, so callers can pass the
        // result on unchecked.
        if (object != nullptr) releases.push_back([object] { object->Release(); });
    }

    IDirect3DVertexBuffer9* vb = nullptr;

protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(MakeDevice(WindowedParams(16, 16, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_IMMEDIATE)), D3D_OK);
        ASSERT_EQ(device->CreateVertexBuffer(64, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vb, nullptr),
                  D3D_OK);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        // A stride of 16 is three floats and a colour; 64 bytes hold four vertices, enough for the
        // one triangle drawn below.
        device->SetStreamSource(0, vb, 0, 16);
        // Starts each case with no failure planned, whatever the setup calls above did.
        d3d9fault::Clear();
    }
    void TearDown() override {
        if (device != nullptr) {
            // The begin_scene and draw_primitive cases end with a scene open. For the others this
            // call is refused and its result ignored.
            device->EndScene();
            // Unbinds the buffer before the fixture gives up its own reference.
            device->SetStreamSource(0, nullptr, 0, 0);
        }
        if (vb != nullptr) vb->Release();
        for (const auto& release : releases) release();
        // A case that stopped early may still have a failure planned; it must not strike in the
        // next test.
        d3d9fault::Clear();
        DeviceTest::TearDown();
    }

private:
    std::vector<std::function<void()>> releases;
};

// One call in two forms: `refused` breaks a rule of the call itself, `valid` does not. The test
// runs `valid` twice, so it must work again after its own failure and must make the counted call
// once each time.
struct PointCase {
    const char* name;
    Op op;
    std::function<void(FaultPoints*)> prepare;  // before the plan is set
    HRESULT refusedWith;
    std::function<HRESULT(FaultPoints*)> refused, valid;
    // May equal `refusedWith`, as for clear, where both are D3DERR_INVALIDCALL; the call count
    // then tells the two failures apart.
    HRESULT injected;
};

// Direct3DCreate9 and CreateDevice have no HRESULT of their own for every outcome.
HRESULT MakeDirect3D(FaultPoints* t, UINT sdk) {
    IDirect3D9* d3d = Direct3DCreate9(sdk);
    t->Keep(d3d);
    // Any null becomes E_FAIL, so the wrong SDK version and the injected failure look the same
    // here, and the count has to separate them.
    return d3d != nullptr ? D3D_OK : E_FAIL;
}

const PointCase kPoints[] = {
    {"clear", Op::Clear, nullptr, D3DERR_INVALIDCALL,
     [](FaultPoints* t) { return t->device->Clear(0, nullptr, 0, 0, 1.0f, 0); },
     [](FaultPoints* t) { return t->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }, D3DERR_INVALIDCALL},
    {"begin_scene", Op::BeginScene, [](FaultPoints* t) { t->device->BeginScene(); }, D3DERR_INVALIDCALL,
     [](FaultPoints* t) { return t->device->BeginScene(); },
     [](FaultPoints* t) {
         // The scene opened by `prepare` must be closed first, or BeginScene would be refused by
         // its own check. EndScene is a different op, so it neither counts nor takes the planned
         // failure.
         t->device->EndScene();
         return t->device->BeginScene();
     },
     D3DERR_INVALIDCALL},
    {"end_scene", Op::EndScene, nullptr, D3DERR_INVALIDCALL, [](FaultPoints* t) { return t->device->EndScene(); },
     [](FaultPoints* t) {
         // On the second run the scene may still be open after the failed EndScene; BeginScene is
         // then refused, and either way there is a scene to end.
         t->device->BeginScene();
         return t->device->EndScene();
     },
     D3DERR_INVALIDCALL},
    {"draw_primitive", Op::DrawPrimitive, nullptr, D3DERR_INVALIDCALL,
     [](FaultPoints* t) { return t->device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1); },  // outside a scene
     [](FaultPoints* t) {
         // The scene stays open after the first run, so this is refused on the second and its
         // result ignored; the draw is inside a scene both times.
         t->device->BeginScene();
         return t->device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
     },
     D3DERR_INVALIDCALL},
    {"create_vertex_buffer", Op::CreateVertexBuffer, nullptr, D3DERR_INVALIDCALL,
     [](FaultPoints* t) {
         IDirect3DVertexBuffer9* b = nullptr;
         // A length of zero is what gets this refused; the other arguments match the valid form
         // below.
         const HRESULT hr = t->device->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &b, nullptr);
         t->Keep(b);
         return hr;
     },
     [](FaultPoints* t) {
         IDirect3DVertexBuffer9* b = nullptr;
         const HRESULT hr = t->device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &b, nullptr);
         t->Keep(b);
         return hr;
     },
     D3DERR_OUTOFVIDEOMEMORY},
    {"lock", Op::Lock, nullptr, D3DERR_INVALIDCALL,
     [](FaultPoints* t) {
         void* p = nullptr;
         // The buffer is 64 bytes long, so offset 64 is the first byte outside it.
         return t->vb->Lock(64, 0, &p, 0);  // past the end
     },
     [](FaultPoints* t) {
         void* p = nullptr;
         const HRESULT hr = t->vb->Lock(0, 0, &p, 0);
         // Leaves the buffer unlocked for the next run; after an injected failure there is no lock
         // to undo.
         if (SUCCEEDED(hr)) t->vb->Unlock();
         return hr;
     },
     D3DERR_INVALIDCALL},
    {"present", Op::Present, nullptr, D3DERR_INVALIDCALL,
     [](FaultPoints* t) {
         const RECT source{0, 0, 4, 4};  // not allowed under DISCARD
         return t->device->Present(&source, nullptr, nullptr, nullptr);
     },
     [](FaultPoints* t) { return t->device->Present(nullptr, nullptr, nullptr, nullptr); }, D3DERR_DEVICELOST},
    {"reset", Op::Reset, nullptr, D3DERR_INVALIDCALL, [](FaultPoints* t) { return t->device->Reset(nullptr); },
     [](FaultPoints* t) { return t->device->Reset(&t->lastParams); }, D3DERR_DEVICELOST},
    {"create_device", Op::CreateDevice, nullptr, D3DERR_INVALIDCALL,
     [](FaultPoints* t) {
         D3DPRESENT_PARAMETERS pp = WindowedParams(16, 16);
         // Direct3D 9 allows at most three back buffers, so four is refused.
         pp.BackBufferCount = 4;
         IDirect3DDevice9* d = nullptr;
         const HRESULT hr = t->d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, t->hwnd,
                                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
         t->Keep(d);
         return hr;
     },
     [](FaultPoints* t) {
         D3DPRESENT_PARAMETERS pp = WindowedParams(16, 16);
         IDirect3DDevice9* d = nullptr;
         const HRESULT hr = t->d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, t->hwnd,
                                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
         t->Keep(d);
         return hr;
     },
     D3DERR_NOTAVAILABLE},
    {"direct3d_create9", Op::Direct3DCreate9, nullptr, E_FAIL,
     [](FaultPoints* t) { return MakeDirect3D(t, D3D_SDK_VERSION + 1); },
     [](FaultPoints* t) { return MakeDirect3D(t, D3D_SDK_VERSION); }, E_FAIL},
    {"get_adapter_display_mode", Op::GetAdapterDisplayMode, nullptr, D3DERR_INVALIDCALL,
     [](FaultPoints* t) {
         D3DDISPLAYMODE mode{};
         // Relies on the backend having one adapter, which makes the next index invalid.
         return t->d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT + 1, &mode);
     },
     [](FaultPoints* t) {
         D3DDISPLAYMODE mode{};
         return t->d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
     },
     D3DERR_NOTAVAILABLE},
};

class FaultPointsAfterChecks : public FaultPoints, public ::testing::WithParamInterface<PointCase> {};

TEST_P(FaultPointsAfterChecks, RefusedCallsLeaveThePlannedFailureToTheNextValidOne) {
    const PointCase& c = GetParam();
    // Runs before the plan is set and the count is read, so that the BeginScene of the begin_scene
    // case neither uses up the failure nor shifts the count.
    if (c.prepare) c.prepare(this);
    d3d9fault::FailCalls(c.op, 1);
    // Counts are compared with this value, not with zero, since setup and `prepare` may have made
    // the same call. If it is 1, the refused call must leave 1 and the injected failure must make
    // it 2.
    const std::uint64_t before = d3d9fault::Calls(c.op);
    EXPECT_EQ(c.refused(this), c.refusedWith);
    EXPECT_EQ(d3d9fault::Calls(c.op), before) << "a refused call is not counted";
    EXPECT_EQ(c.valid(this), c.injected) << "the planned failure is still there";
    // A call that fails by injection has passed its checks, so it counts like one that succeeds.
    EXPECT_EQ(d3d9fault::Calls(c.op), before + 1);
    // The same call again, now with the plan used up: this shows that the error above came from
    // the injection and not from the arguments.
    EXPECT_TRUE(SUCCEEDED(c.valid(this))) << "one failure was planned";
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultPointsAfterChecks, ::testing::ValuesIn(kPoints),
                         [](const ::testing::TestParamInfo<PointCase>& p) { return std::string(p.param.name); });

}  // namespace
