// Vertex buffers and the validation of draws: locks behave as Direct3D
// documents, and a bad draw is refused before anything is read.
#include "device_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The tests drive one 64-byte vertex buffer through locking, creation, draw checks and a rendered
// frame, reading results from return codes, lock pointers, a live-object count and pixels. SetUp
// makes a device and a buffer that holds exactly four 16-byte vertices, 12 bytes of position plus
// 4 of colour, and the limits in the tables follow from that size. TearDown gives up both holds on
// the buffer, the test's reference and the stream binding, before it expects the live count to be
// zero. It calls through the device pointer, so a test that releases the device has to make
// another before it ends.
class VertexBufferTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(MakeDevice(), D3D_OK);
        ASSERT_EQ(device->CreateVertexBuffer(64, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vb,
                                             nullptr),
                  D3D_OK);
    }
    void TearDown() override {
        if (vb != nullptr) vb->Release();
        // A device holds a reference to the buffer bound to a stream, so releasing the test's own
        // reference is not enough to bring the count to zero.
        device->SetStreamSource(0, nullptr, 0, 0);
        EXPECT_EQ(d3d9fault::Live().vertexBuffers, 0);
        DeviceTest::TearDown();
    }
    // Stays null when SetUp stops early; TearDown still runs then, hence its null check.
    IDirect3DVertexBuffer9* vb = nullptr;
};

TEST_F(VertexBufferTest, ReadsReturnWhatWasLastWritten) {
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 64, &p, 0), D3D_OK);
    // The largest value is 63 * 3 = 189, so nothing wraps and all 64 bytes differ; a read from the
    // wrong offset cannot match by chance.
    for (int i = 0; i < 64; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(i * 3);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // Covers bytes 16 to 23, so the ends must read 16 * 3 = 48 and 23 * 3 = 69.
    ASSERT_EQ(vb->Lock(16, 8, &p, 0), D3D_OK);
    EXPECT_EQ(static_cast<unsigned char*>(p)[0], 48);
    EXPECT_EQ(static_cast<unsigned char*>(p)[7], 69);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
}

struct LockCase {
    UINT offset;
    UINT size;
    HRESULT expected;
    std::ptrdiff_t pointerOffset;  // from the start, when it succeeds
};

TEST_F(VertexBufferTest, LockRangesAsDirect3DDocuments) {
    // The accepted ranges end at or before byte 64. 60 + 4 just fits and 60 + 5 is one too many,
    // while an offset of 64 leaves no byte to lock, even with size 0.
    const LockCase cases[] = {
        {0, 64, D3D_OK, 0},
        {0, 0, D3D_OK, 0},    // 0 means the whole buffer
        {16, 0, D3D_OK, 16},  // from the offset to the end
        {60, 4, D3D_OK, 60},
        {60, 5, D3DERR_INVALIDCALL, 0},
        {64, 0, D3DERR_INVALIDCALL, 0},
        {65, 1, D3DERR_INVALIDCALL, 0},
        {1, 0xFFFFFFFFu, D3DERR_INVALIDCALL, 0},  // offset + size wraps in 32 bits
    };
    // Only the address is wanted here. The pointer comparisons below rely on the buffer staying at
    // the same address from one lock to the next.
    void* whole = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &whole, 0), D3D_OK);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    for (const LockCase& c : cases) {
        // Starts as a non-null dummy, so a null after a refused lock proves that Lock cleared it.
        void* p = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(vb->Lock(c.offset, c.size, &p, 0), c.expected) << c.offset << "+" << c.size;
        if (SUCCEEDED(c.expected)) {
            EXPECT_EQ(static_cast<char*>(p) - static_cast<char*>(whole), c.pointerOffset);
            // Without this the next case would be refused for being locked already, whatever its
            // range.
            EXPECT_EQ(vb->Unlock(), D3D_OK);
        } else {
            EXPECT_EQ(p, nullptr);
        }
    }
}

TEST_F(VertexBufferTest, ALockedBufferRefusesASecondLockAndUnlocksOnce) {
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 64, &p, 0), D3D_OK);
    void* q = reinterpret_cast<void*>(0x1);
    // The refused lock must leave the first one in force: the Unlock after it still succeeds, and
    // only the one after that finds nothing to unlock.
    EXPECT_EQ(vb->Lock(0, 64, &q, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    // The buffer is unlocked by now, so the missing output pointer is the one reason left to
    // refuse.
    EXPECT_EQ(vb->Lock(0, 64, nullptr, 0), D3DERR_INVALIDCALL);
}

TEST_F(VertexBufferTest, BufferOutlivesItsDevice) {
    // The program releases the device before the scene's buffer.
    device->Release();
    // This reference has been given up. The buffer still belongs to the old device, while TearDown
    // will clear the stream on the new one.
    device = nullptr;
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 64, &p, 0), D3D_OK);
    // Writing all 64 bytes checks that the memory itself is still there, not just that Lock
    // reports success.
    std::memset(p, 0xAB, 64);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(MakeDevice(), D3D_OK);  // for TearDown
}

struct CreateBufferCase {
    const char* name;
    UINT length;
    DWORD fvf;
    D3DPOOL pool;
    bool shared;
    HRESULT expected;
};

TEST_F(VertexBufferTest, CreationRefusesBadRequests) {
    // 15 bytes is one short of a position and colour vertex. Rows with an FVF of 0 name no vertex
    // size, so the length is not held against one. The huge length has its own error code, since
    // the request is well formed but cannot be met.
    const CreateBufferCase cases[] = {
        {"Zero", 0, 0, D3DPOOL_DEFAULT, false, D3DERR_INVALIDCALL},
        {"SmallerThanOneVertex", 15, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, false, D3DERR_INVALIDCALL},
        {"Scratch", 64, 0, D3DPOOL_SCRATCH, false, D3DERR_INVALIDCALL},
        {"SharedHandle", 64, 0, D3DPOOL_DEFAULT, true, D3DERR_INVALIDCALL},
        {"BeyondVideoMemory", 0xFFFFFFF0u, 0, D3DPOOL_DEFAULT, false, D3DERR_OUTOFVIDEOMEMORY},
        {"Managed", 64, 0, D3DPOOL_MANAGED, false, D3D_OK},
    };
    for (const CreateBufferCase& c : cases) {
        IDirect3DVertexBuffer9* b = reinterpret_cast<IDirect3DVertexBuffer9*>(0x1);
        HANDLE handle = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(c.length, 0, c.fvf, c.pool, &b, c.shared ? &handle : nullptr),
                  c.expected)
            << c.name;
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(b, nullptr);
            // Released at once, because a buffer left over here would break the live count in
            // TearDown.
            b->Release();
        } else {
            EXPECT_EQ(b, nullptr) << c.name;
        }
    }
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, nullptr, nullptr), D3DERR_INVALIDCALL);
    // The request below is valid, so the injected allocation failure is what turns it into an
    // out-of-memory result; the output must be cleared on this path too.
    d3d9fault::FailCalls(d3d9fault::Op::Allocation, 1);
    IDirect3DVertexBuffer9* b = reinterpret_cast<IDirect3DVertexBuffer9*>(0x1);
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &b, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(b, nullptr);
}

struct DrawCase {
    const char* name;
    bool inScene;
    bool bindStream;
    DWORD fvf;
    UINT stride;
    D3DPRIMITIVETYPE type;
    UINT start;
    UINT count;
    HRESULT expected;
};

TEST_F(VertexBufferTest, DrawsAreRefusedWhenTheyCannotBeServed) {
    constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    // A strip of n triangles reads n + 2 vertices and a list reads 3n, against the four available:
    // a strip of 3 needs 5, a list of 2 needs 6, and a one-triangle strip from vertex 2 ends at 5.
    // For the huge start, 0xFFFFFFFF + 3 wraps to 2 in 32 bits and would seem to fit. The
    // pretransformed row needs 3 * 20 = 60 bytes, which do fit, so its format is what gets it
    // refused.
    const DrawCase cases[] = {
        {"Strip", true, true, kFvf, 16, D3DPT_TRIANGLESTRIP, 0, 2, D3D_OK},
        {"List", true, true, kFvf, 16, D3DPT_TRIANGLELIST, 0, 1, D3D_OK},
        {"ListFromVertexOne", true, true, kFvf, 16, D3DPT_TRIANGLELIST, 1, 1, D3D_OK},
        {"OutsideAScene", false, true, kFvf, 16, D3DPT_TRIANGLESTRIP, 0, 2, D3DERR_INVALIDCALL},
        {"NoStream", true, false, kFvf, 16, D3DPT_TRIANGLESTRIP, 0, 2, D3DERR_INVALIDCALL},
        {"StripPastTheEnd", true, true, kFvf, 16, D3DPT_TRIANGLESTRIP, 0, 3, D3DERR_INVALIDCALL},
        {"ListPastTheEnd", true, true, kFvf, 16, D3DPT_TRIANGLELIST, 0, 2, D3DERR_INVALIDCALL},
        {"StartPastTheEnd", true, true, kFvf, 16, D3DPT_TRIANGLESTRIP, 2, 1, D3DERR_INVALIDCALL},
        {"HugeStart", true, true, kFvf, 16, D3DPT_TRIANGLESTRIP, 0xFFFFFFFFu, 1, D3DERR_INVALIDCALL},
        {"HugeCount", true, true, kFvf, 16, D3DPT_TRIANGLELIST, 0, 0xFFFFFFFFu, D3DERR_INVALIDCALL},
        {"PretransformedFvf", true, true, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20, D3DPT_TRIANGLESTRIP, 0, 1, D3DERR_INVALIDCALL},
        {"NoFvf", true, true, 0, 16, D3DPT_TRIANGLESTRIP, 0, 2, D3DERR_INVALIDCALL},
        {"StrideShorterThanVertex", true, true, kFvf, 12, D3DPT_TRIANGLESTRIP, 0, 2, D3DERR_INVALIDCALL},
        {"Points", true, true, kFvf, 16, D3DPT_POINTLIST, 0, 1, D3DERR_INVALIDCALL},
        {"NothingToDraw", true, true, kFvf, 16, D3DPT_TRIANGLESTRIP, 0, 0, D3D_OK},
    };
    for (const DrawCase& c : cases) {
        // Format and stream are set again for each row, so no case inherits them from the one
        // before.
        device->SetFVF(c.fvf);
        device->SetStreamSource(0, c.bindStream ? vb : nullptr, 0, c.stride);
        if (c.inScene) {
            ASSERT_EQ(device->BeginScene(), D3D_OK);
        }
        EXPECT_EQ(device->DrawPrimitive(c.type, c.start, c.count), c.expected) << c.name;
        // Closing the scene keeps rows independent: the one drawn outside a scene needs the
        // previous scene to have ended.
        if (c.inScene) {
            ASSERT_EQ(device->EndScene(), D3D_OK);
        }
    }
    EXPECT_EQ(device->SetStreamSource(1, vb, 0, 16), D3DERR_INVALIDCALL);
}

TEST_F(VertexBufferTest, DrawsWhatTheBufferHolds) {
    // A full-screen pair of triangles in clip space, red.
    struct V {
        float x, y, z;
        D3DCOLOR c;
    };
    // Strip order is bottom left, top left, bottom right, top right. The four vertices fill the 64
    // bytes exactly, and the struct's layout has to match the FVF set below. No transforms are
    // set, so the default identity matrices leave the positions as they are.
    const V quad[4] = {{-1, -1, 0.5f, 0xFFFF0000}, {-1, 1, 0.5f, 0xFFFF0000},
                       {1, -1, 0.5f, 0xFFFF0000},  {1, 1, 0.5f, 0xFFFF0000}};
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 64, &p, 0), D3D_OK);
    std::memcpy(p, quad, sizeof quad);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // Lighting is on by default in Direct3D 9 and would replace the vertex colours with lit ones.
    ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, 16), D3D_OK);
    // Blue makes any uncovered pixel stand out from the red, and a depth of 1 lets the quad at 0.5
    // pass the depth test.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const headless::Pixels frame = headless::LastFrameArgb();
    // Pixel centres are at integer coordinates; the quad's right and bottom
    // edges (x = 320, y = 240) hold no centre, so every pixel is red.
    EXPECT_EQ(std::count(frame.argb.begin(), frame.argb.end(), 0xFFFF0000u), 320 * 240);
}

}  // namespace
