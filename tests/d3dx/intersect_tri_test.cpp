// D3DXIntersectTri: hits, misses, edges, faces, and the outputs.
#include "math_test_support.h"

#include <cfloat>
#include <random>
#include <string>

namespace {

// The right triangle p0 = origin, p1 = +x, p2 = +y in the z = 0 plane, so a
// hit at (x, y, 0) has u = x and v = y.
const D3DXVECTOR3 kP0(0, 0, 0), kP1(1, 0, 0), kP2(0, 1, 0);

struct RayCase {
    const char* name;
    D3DXVECTOR3 origin, dir;
    bool hit;
    float u, v, dist;
};

const RayCase kRayCases[] = {
    {"inside", {0.25f, 0.25f, -2}, {0, 0, 1}, true, 0.25f, 0.25f, 2},
    {"inside_off_centre", {0.5f, 0.125f, -3}, {0, 0, 1}, true, 0.5f, 0.125f, 3},
    {"oblique", {0, 0, -1}, {0.25f, 0.5f, 1}, true, 0.25f, 0.5f, 1},
    {"outside_edge_p0_p1", {0.5f, -0.01f, -2}, {0, 0, 1}, false, 0, 0, 0},
    {"outside_edge_p0_p2", {-0.01f, 0.5f, -2}, {0, 0, 1}, false, 0, 0, 0},
    {"outside_edge_p1_p2", {0.5f, 0.51f, -2}, {0, 0, 1}, false, 0, 0, 0},
    {"outside_beyond_vertex", {1.01f, 0, -2}, {0, 0, 1}, false, 0, 0, 0},
    {"on_edge_p0_p1", {0.5f, 0, -2}, {0, 0, 1}, true, 0.5f, 0, 2},
    {"on_edge_p0_p2", {0, 0.75f, -2}, {0, 0, 1}, true, 0, 0.75f, 2},
    {"on_edge_p1_p2", {0.25f, 0.75f, -2}, {0, 0, 1}, true, 0.25f, 0.75f, 2},
    {"on_vertex_p0", {0, 0, -2}, {0, 0, 1}, true, 0, 0, 2},
    {"on_vertex_p1", {1, 0, -2}, {0, 0, 1}, true, 1, 0, 2},
    {"on_vertex_p2", {0, 1, -2}, {0, 0, 1}, true, 0, 1, 2},
    {"behind_origin", {0.25f, 0.25f, 2}, {0, 0, 1}, false, 0, 0, 0},
    {"origin_on_triangle", {0.25f, 0.25f, 0}, {0, 0, 1}, true, 0.25f, 0.25f, 0},
    {"back_face", {0.25f, 0.25f, 2}, {0, 0, -1}, true, 0.25f, 0.25f, 2},
    {"long_dir_shortens_dist", {0.25f, 0.25f, -2}, {0, 0, 4}, true, 0.25f, 0.25f, 0.5f},
    {"short_dir_lengthens_dist", {0.25f, 0.25f, -2}, {0, 0, 0.5f}, true, 0.25f, 0.25f, 4},
    {"parallel_above", {0.25f, 0.25f, -1}, {1, 0, 0}, false, 0, 0, 0},
    {"parallel_in_plane", {-1, 0.25f, 0}, {1, 0, 0}, false, 0, 0, 0},
    // Would cross z = 0 at (0.25, 0.25) after 1000 units, at a slope of 1e-9.
    {"nearly_parallel", {-999.75f, 0.25f, -1e-6f}, {1, 0, 1e-9f}, false, 0, 0, 0},
    // A shallow but real slope of 1/1024 still hits.
    {"shallow", {-1023.75f, 0.25f, -1}, {1, 0, 1.0f / 1024}, true, 0.25f, 0.25f, 1024},
    {"zero_dir", {0.25f, 0.25f, -1}, {0, 0, 0}, false, 0, 0, 0},
};

void PrintTo(const RayCase& c, std::ostream* os) { *os << c.name; }

class IntersectTri : public ::testing::TestWithParam<RayCase> {};

TEST_P(IntersectTri, HitsAndOutputsMatchHandValues) {
    const RayCase& c = GetParam();
    float u = -1, v = -1, dist = -1;
    const BOOL hit = D3DXIntersectTri(&kP0, &kP1, &kP2, &c.origin, &c.dir, &u, &v, &dist);
    ASSERT_EQ(hit, c.hit ? TRUE : FALSE);
    if (!c.hit) return;
    EXPECT_FLOAT_EQ(u, c.u);
    EXPECT_FLOAT_EQ(v, c.v);
    EXPECT_FLOAT_EQ(dist, c.dist);
}

TEST_P(IntersectTri, OutputsAreOptional) {
    const RayCase& c = GetParam();
    float u = -1, v = -1, dist = -1;
    const BOOL expected = c.hit ? TRUE : FALSE;
    EXPECT_EQ(D3DXIntersectTri(&kP0, &kP1, &kP2, &c.origin, &c.dir, nullptr, nullptr, nullptr),
              expected);
    EXPECT_EQ(D3DXIntersectTri(&kP0, &kP1, &kP2, &c.origin, &c.dir, &u, nullptr, nullptr),
              expected);
    EXPECT_EQ(D3DXIntersectTri(&kP0, &kP1, &kP2, &c.origin, &c.dir, nullptr, &v, nullptr),
              expected);
    EXPECT_EQ(D3DXIntersectTri(&kP0, &kP1, &kP2, &c.origin, &c.dir, nullptr, nullptr, &dist),
              expected);
    if (!c.hit) return;
    EXPECT_FLOAT_EQ(u, c.u);
    EXPECT_FLOAT_EQ(v, c.v);
    EXPECT_FLOAT_EQ(dist, c.dist);
}

TEST_P(IntersectTri, WindingDoesNotMatter) {
    // Swapping p1 and p2 turns the triangle over and swaps u with v.
    const RayCase& c = GetParam();
    float u = -1, v = -1, dist = -1;
    const BOOL hit = D3DXIntersectTri(&kP0, &kP2, &kP1, &c.origin, &c.dir, &u, &v, &dist);
    ASSERT_EQ(hit, c.hit ? TRUE : FALSE);
    if (!c.hit) return;
    EXPECT_FLOAT_EQ(u, c.v);
    EXPECT_FLOAT_EQ(v, c.u);
    EXPECT_FLOAT_EQ(dist, c.dist);
}

INSTANTIATE_TEST_SUITE_P(Table, IntersectTri, ::testing::ValuesIn(kRayCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(IntersectTriInvariants, DegenerateTriangleNeverHits) {
    const D3DXVECTOR3 a(0, 0, 0), b(1, 1, 0), c(2, 2, 0);
    const D3DXVECTOR3 origin(1, 1, -1), dir(0, 0, 1);
    EXPECT_FALSE(D3DXIntersectTri(&a, &b, &c, &origin, &dir, nullptr, nullptr, nullptr));
    EXPECT_FALSE(D3DXIntersectTri(&a, &a, &a, &a, &dir, nullptr, nullptr, nullptr));
}

TEST(IntersectTriInvariants, RaysAimedAtInteriorPointsHitThere) {
    // Random triangles, a random point inside each, a ray from anywhere
    // through it: the reported u, v, dist must rebuild that point both ways.
    std::mt19937 rng(31337);
    std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
    std::uniform_real_distribution<float> weight(0.05f, 0.9f);
    int checked = 0;
    while (checked < 300) {
        const D3DXVECTOR3 p0(coord(rng), coord(rng), coord(rng));
        const D3DXVECTOR3 p1(coord(rng), coord(rng), coord(rng));
        const D3DXVECTOR3 p2(coord(rng), coord(rng), coord(rng));
        const float wu = weight(rng), wv = weight(rng) * (1.0f - wu);
        const D3DXVECTOR3 target = p0 + (p1 - p0) * wu + (p2 - p0) * wv;
        const D3DXVECTOR3 origin(coord(rng), coord(rng), coord(rng));
        const D3DXVECTOR3 dir = (target - origin) * 0.5f;  // hits at t = 2

        const D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0;
        D3DXVECTOR3 normal, unitDir;
        D3DXVec3Cross(&normal, &e1, &e2);
        const float sine = D3DXVec3Length(&normal) / (D3DXVec3Length(&e1) * D3DXVec3Length(&e2));
        D3DXVec3Normalize(&normal, &normal);
        D3DXVec3Normalize(&unitDir, &dir);
        // Skip slivers and grazing rays, where the answer is rightly fuzzy.
        if (D3DXVec3Length(&e1) < 1 || D3DXVec3Length(&e2) < 1 || sine < 0.2f ||
            std::fabs(D3DXVec3Dot(&normal, &unitDir)) < 0.2f)
            continue;
        ++checked;

        float u = -1, v = -1, dist = -1;
        ASSERT_TRUE(D3DXIntersectTri(&p0, &p1, &p2, &origin, &dir, &u, &v, &dist))
            << "target " << ::testing::PrintToString(target);
        EXPECT_NEAR(u, wu, 1e-4f);
        EXPECT_NEAR(v, wv, 1e-4f);
        EXPECT_NEAR(dist, 2.0f, 1e-4f);
        const D3DXVECTOR3 onRay = origin + dir * dist;
        const D3DXVECTOR3 onTriangle = p0 + e1 * u + e2 * v;
        EXPECT_TRUE(vectorNear(onTriangle, onRay, 1e-3f));
        // The opposite ray from the same origin is behind it.
        const D3DXVECTOR3 away = -dir;
        EXPECT_FALSE(D3DXIntersectTri(&p0, &p1, &p2, &origin, &away, nullptr, nullptr, nullptr));
    }
}

// A square like the scene's, two triangles sharing a diagonal: a click
// exactly on the diagonal must not fall through the crack, from any camera
// and whichever way the second triangle is wound.
TEST(IntersectTriInvariants, RayThroughSharedEdgeHitsAtLeastOneTriangle) {
    const D3DXVECTOR3 a(-0.5f, 0, -0.5f), b(-0.5f, 0, 0.5f), c(0.5f, 0, 0.5f), d(0.5f, 0, -0.5f);
    struct Pair {
        const char* name;
        D3DXVECTOR3 first[3], second[3];
    } const pairs[] = {
        {"same_winding", {a, b, c}, {a, c, d}},
        {"opposite_winding", {a, b, c}, {c, a, d}},
    };
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> along(0.0f, 1.0f);
    std::uniform_real_distribution<float> place(-5.0f, 5.0f);
    std::uniform_real_distribution<float> height(0.1f, 5.0f);
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        for (int i = 0; i < 2000; ++i) {
            const D3DXVECTOR3 onEdge = a + (c - a) * along(rng);
            const D3DXVECTOR3 eye(place(rng), height(rng) * (i % 2 ? 1.0f : -1.0f), place(rng));
            const D3DXVECTOR3 dir = onEdge - eye;
            const auto hits = [&](const D3DXVECTOR3 (&t)[3]) {
                return D3DXIntersectTri(&t[0], &t[1], &t[2], &eye, &dir, nullptr, nullptr,
                                        nullptr) == TRUE;
            };
            ASSERT_TRUE(hits(pair.first) || hits(pair.second))
                << "ray " << i << " from " << ::testing::PrintToString(eye) << " to "
                << ::testing::PrintToString(onEdge);
        }
    }
}

TEST(IntersectTriInvariants, InclusiveBarycentricsStayInRange) {
    // Every hit's (u, v) lies in the closed triangle u, v >= 0, u + v <= 1.
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        const D3DXVECTOR3 origin(coord(rng), coord(rng), -1), dir(coord(rng), coord(rng), 1);
        float u = -1, v = -1, dist = -1;
        if (!D3DXIntersectTri(&kP0, &kP1, &kP2, &origin, &dir, &u, &v, &dist)) continue;
        ++hits;
        EXPECT_GE(u, 0.0f);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(u + v, 1.0f + FLT_EPSILON);
        EXPECT_FLOAT_EQ(dist, 1.0f);
    }
    EXPECT_GT(hits, 100);  // the draw really exercised hits
}

}  // namespace
