// CPrimitiveRectangle on its own: corners, colours, drawing state and the
// buffer's ownership.
#include "scene_fixture.h"

#include <cstring>

namespace {

// Exercises a rectangle through its vertex buffer and the device's state. Tests make one on the
// fixture's device, change it with SetBounds or SetColor, then lock the buffer to copy the
// vertices out, or draw between BeginScene and EndScene and query the device. FailCalls makes
// chosen device calls fail, and Live counts the buffers that still exist. A pointer from Make
// belongs to the test, which deletes it before TearDown ends the driver. The closing tests use the
// frame's own rectangle and camera instead.
class RectangleTest : public SceneTest {
protected:
    // A rectangle of our own on the fixture's device.
    CPrimitiveRectangle* Make() {
        auto* r = new CPrimitiveRectangle;
        // This is EXPECT because a fatal assertion cannot be used in a function that returns a
        // value. After a failure the caller still gets the rectangle.
        EXPECT_EQ(r->CreateBuffer(frame.m_pDevice), D3D_OK);
        return r;
    }
    static std::array<RectangleVertex, 4> Read(CPrimitiveRectangle& r) {
        std::array<RectangleVertex, 4> v{};
        void* data = nullptr;
        // The 64 bytes are four vertices of 16: three floats and a colour. This lock counts as a
        // call for FailCalls too, so a test that injects lock failures has to clear them before
        // reading.
        EXPECT_EQ(r.m_pVertexBuffer->Lock(0, 64, &data, 0), D3D_OK);
        std::memcpy(v.data(), data, 64);
        r.m_pVertexBuffer->Unlock();
        return v;
    }
};

TEST_F(RectangleTest, BoundsPlaceTheCornersInStripOrderAllWhite) {
    CPrimitiveRectangle* r = Make();
    r->SetBounds(0.0f, 1.0f, 1.0f, 0.0f);
    const auto v = Read(*r);
    // The arguments are one x, the far z, the other x and the near z. Vertices 0 and 1 share the
    // first x, 2 and 3 the second, and z alternates near, far within each pair; y stays 0.
    const float expected[4][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_EQ(v[i].z, expected[i][2]) << i;
        EXPECT_EQ(v[i].diffuse, kWhite) << i;
    }
    delete r;
}

TEST_F(RectangleTest, ColourInputHasRedInTheLowByteAndAlphaIsAlwaysOpaque) {
    CPrimitiveRectangle* r = Make();
    r->SetBounds(-2.0f, 3.0f, 4.0f, -5.0f);
    // Red and blue change places and the top byte is replaced by FF: in 0x00563412 the low byte 12
    // moves up to the red position, 34 stays and 56 moves down, giving 0xFF123456. The second case
    // differs only in its top byte, AB, which must not show in the result.
    const std::pair<DWORD, D3DCOLOR> cases[] = {
        {0x00563412, 0xFF123456}, {0xAB563412, 0xFF123456}, {0x000000FF, 0xFFFF0000},
        {0x00FF0000, 0xFF0000FF}, {0x00000000, 0xFF000000}, {0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto& [in, out] : cases) {
        r->SetColor(in);
        const auto v = Read(*r);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].diffuse, out) << std::hex << in;
        EXPECT_EQ(v[3].x, 4.0f);  // positions untouched
        EXPECT_EQ(v[3].z, 3.0f);
    }
    r->SetBounds(0.0f, 1.0f, 1.0f, 0.0f);  // and white again
    for (const RectangleVertex& vertex : Read(*r)) EXPECT_EQ(vertex.diffuse, kWhite);
    delete r;
}

TEST_F(RectangleTest, DrawSetsTheWorldToIdentityAndTheStream) {
    CPrimitiveRectangle* r = Make();
    r->SetBounds(0.0f, 1.0f, 1.0f, 0.0f);
    D3DMATRIX scale{};
    // A scale of 3 is left on the device first, so that an identity read back afterwards can only
    // have been set by Draw.
    scale._11 = scale._22 = scale._33 = 3.0f;
    scale._44 = 1.0f;
    frame.m_pDevice->SetTransform(D3DTS_WORLD, &scale);
    ASSERT_EQ(frame.m_pDevice->BeginScene(), D3D_OK);
    r->Draw(frame.m_pDevice);
    ASSERT_EQ(frame.m_pDevice->EndScene(), D3D_OK);
    D3DMATRIX world{};
    frame.m_pDevice->GetTransform(D3DTS_WORLD, &world);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(world.m[i][j], i == j ? 1.0f : 0.0f);
    DWORD fvf = 0;
    frame.m_pDevice->GetFVF(&fvf);
    EXPECT_EQ(fvf, kRectangleFvf);
    delete r;
}

TEST_F(RectangleTest, WithoutABufferNothingIsWrittenAndNothingCrashes) {
    // CreateBuffer is not called, so each method has to cope with having no buffer. Getting to the
    // end without a crash is most of the test.
    CPrimitiveRectangle r;
    r.SetBounds(0, 1, 1, 0);
    r.SetColor(0x123456);
    ASSERT_EQ(frame.m_pDevice->BeginScene(), D3D_OK);
    r.Draw(frame.m_pDevice);  // refused by the device, harmlessly
    ASSERT_EQ(frame.m_pDevice->EndScene(), D3D_OK);
    r.Draw(nullptr);
}

TEST_F(RectangleTest, AFailedLockWritesNothing) {
    CPrimitiveRectangle* r = Make();
    r->SetBounds(0.0f, 1.0f, 1.0f, 0.0f);
    // Both of the next two locks fail: SetColor uses up the first and SetBounds the second. Clear
    // then lets Read take its own lock.
    d3d9fault::FailCalls(d3d9fault::Op::Lock, 2);
    r->SetColor(0x00112233);
    r->SetBounds(5.0f, 5.0f, 5.0f, 5.0f);
    d3d9fault::Clear();
    const auto v = Read(*r);
    // Had the writes gone through, x would be 5, and SetColor alone would have left 0xFF332211 in
    // place of white.
    EXPECT_EQ(v[3].x, 1.0f);
    EXPECT_EQ(v[0].diffuse, kWhite);
    delete r;
}

TEST_F(RectangleTest, ABufferThatCannotBeMadeLeavesItNullAndTheRectangleInert) {
    CPrimitiveRectangle r;
    d3d9fault::FailCalls(d3d9fault::Op::CreateVertexBuffer, 1);
    EXPECT_TRUE(FAILED(r.CreateBuffer(frame.m_pDevice)));
    EXPECT_EQ(r.m_pVertexBuffer, nullptr);
    EXPECT_TRUE(FAILED(r.CreateBuffer(nullptr)));
    r.SetBounds(0, 1, 1, 0);
    D3DXVECTOR3 corners[3];
    EXPECT_FALSE(r.ReadTriangle(0, corners));
}

TEST_F(RectangleTest, TrianglesAreTheStripsTwoInBufferOrder) {
    CPrimitiveRectangle* r = Make();
    // The four bounds all differ, so a mixed-up pair would show in the corners.
    r->SetBounds(2.0f, 5.0f, 3.0f, 4.0f);
    struct Case {
        int index;
        bool read;
        float corners[3][3];
    };
    // Triangle n takes vertices n, n + 1 and n + 2. The second is not reordered to match the
    // winding of the first. The last two cases lie just outside the valid range, one on each side.
    const Case cases[] = {
        {0, true, {{2, 0, 4}, {2, 0, 5}, {3, 0, 4}}},
        {1, true, {{2, 0, 5}, {3, 0, 4}, {3, 0, 5}}},
        {-1, false, {}},
        {kRectangleTriangleCount, false, {}},
    };
    for (const Case& c : cases) {
        D3DXVECTOR3 corners[3] = {};
        ASSERT_EQ(r->ReadTriangle(c.index, corners), c.read) << c.index;
        if (!c.read) continue;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(corners[i], D3DXVECTOR3(c.corners[i][0], c.corners[i][1], c.corners[i][2]))
                << "triangle " << c.index << " corner " << i;
        }
    }
    // Index 0 was read successfully above, so only the failed lock can make this call return
    // false.
    d3d9fault::FailCalls(d3d9fault::Op::Lock, 1);
    D3DXVECTOR3 corners[3];
    EXPECT_FALSE(r->ReadTriangle(0, corners));
    delete r;
}

TEST_F(RectangleTest, DrawSetsTheWorldToTheRectanglesOwnMatrix) {
    CPrimitiveRectangle* r = Make();
    r->SetBounds(0.0f, 1.0f, 1.0f, 0.0f);
    // The matrix is written straight into the rectangle, and Draw must pass on that one and not a
    // fixed identity.
    D3DXMatrixTranslation(&r->m_world, 1.0f, 2.0f, 3.0f);
    ASSERT_EQ(frame.m_pDevice->BeginScene(), D3D_OK);
    r->Draw(frame.m_pDevice);
    ASSERT_EQ(frame.m_pDevice->EndScene(), D3D_OK);
    D3DXMATRIX world;
    frame.m_pDevice->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world, r->m_world);
    delete r;
}

TEST_F(RectangleTest, ASecondBufferReplacesTheFirst) {
    // The fixture's frame already owns a buffer, so the ownership tests compare with a starting
    // count and not with zero.
    const int before = d3d9fault::Live().vertexBuffers;
    CPrimitiveRectangle* r = Make();
    EXPECT_EQ(r->CreateBuffer(frame.m_pDevice), D3D_OK);
    // One more than before, not two: the second CreateBuffer has to release the first buffer.
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, before + 1);
    delete r;
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, before);
}

TEST_F(RectangleTest, TheDestructorReleasesTheBuffer) {
    const int before = d3d9fault::Live().vertexBuffers;
    CPrimitiveRectangle* r = Make();
    // Checked halfway so that a counter that never moves cannot pass the test.
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, before + 1);
    delete r;
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, before);
}

TEST_F(SceneTest, ResourcesAreMadeOnceAndReleasedAtExit) {
    // A size notification before the loop already made a rectangle; the
    // loop's InitResources must not leak it.
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, 1);
    frame.InitResources();
    frame.InitResources();
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, 1);
    {
        CMainFrame other;  // destroyed with a rectangle but no window
        other.m_pDevice = frame.m_pDevice;
        // The second frame shares the fixture's device, so it takes a COM reference of its own to
        // give up.
        other.m_pDevice->AddRef();
        other.InitResources();
        EXPECT_EQ(d3d9fault::Live().vertexBuffers, 2);
    }
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, 1);
}

TEST_F(SceneTest, RenderSetsTheCameraTransformsAndRestoresLighting) {
    Render();
    D3DXMATRIX view, expectedView, projection, expectedProjection;
    frame.m_pDevice->GetTransform(D3DTS_VIEW, &view);
    frame.m_pDevice->GetTransform(D3DTS_PROJECTION, &projection);
    // The expected matrices come from the frame's current camera fields through the same D3DX
    // calls, which is why exact equality can be asked for.
    D3DXMatrixLookAtLH(&expectedView, &frame.m_eye, &frame.m_lookAt, &frame.m_up);
    D3DXMatrixPerspectiveFovLH(&expectedProjection, 0.7853982f, 320.0f / 240.0f, 0.0f, 100.0f);
    EXPECT_EQ(view, expectedView);
    EXPECT_EQ(projection, expectedProjection);
    // With near 0 and far 100, _33 is 100 / (100 - 0) = 1 and _43 is 0, so depth is z / z = 1.
    EXPECT_EQ(projection._33, 1.0f);  // near plane exactly 0: depth 1 everywhere
    EXPECT_EQ(projection._43, 0.0f);
    DWORD lighting = 0, cull = 0;
    frame.m_pDevice->GetRenderState(D3DRS_LIGHTING, &lighting);
    frame.m_pDevice->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
    // Culling stays off after the frame, unlike lighting, which is switched back on.
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));
}

}  // namespace
