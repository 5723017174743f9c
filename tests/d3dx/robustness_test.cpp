// Wild input: NaN, infinities, huge and tiny values, null pointers. Nothing
// may crash or hit undefined behaviour (this also runs under ASan + UBSan),
// and the documented failure results must hold.
#include "math_test_support.h"

#include <cfloat>
#include <iterator>
#include <limits>
#include <random>

namespace {

// Feeds extreme and non-finite floats to the math functions and checks what must hold for whatever
// was drawn. WildValues supplies the random vectors and matrices from a fixed seed per test, so a
// failing draw number can be replayed. Some tests check only properties, such as a hit implying
// finite input or a failed inverse leaving its output alone, while others discard results and
// merely require the call to return. The last tests cover degenerate cameras and null pointers
// systematically instead of randomly.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class WildValues {
public:
    explicit WildValues(unsigned seed) : rng_(seed) {}

    float next() {
        static constexpr float kSpecial[] = {0.0f,     -0.0f,    1.0f,     -1.0f,   1e-45f,
                                             -1e-38f,  1e-20f,   1e20f,    -1e30f,  FLT_MAX,
                                             -FLT_MAX, kInf,     -kInf,    kNan,    0.5f};
        // The range is twice the table size. With 15 special values, i runs from 0 to 29: 0 to 14
        // select a special value and 15 to 29 fall through to an ordinary number, so each half is
        // equally likely.
        std::uniform_int_distribution<int> pick(0, 2 * std::size(kSpecial) - 1);
        const int i = pick(rng_);
        if (i < static_cast<int>(std::size(kSpecial))) return kSpecial[i];
        return std::uniform_real_distribution<float>(-10.0f, 10.0f)(rng_);
    }
    // Braced initialisation evaluates its elements from left to right, so x, y and z take their
    // draws in a fixed order and the seed fully determines the vector.
    D3DXVECTOR3 vector() { return {next(), next(), next()}; }
    D3DXMATRIX matrix() {
        D3DXMATRIX m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m(r, c) = next();
        return m;
    }

private:
    std::mt19937 rng_;
};

TEST(Robustness, IntersectTriReportsOnlyFiniteInRangeHits) {
    WildValues wild(1);
    for (int i = 0; i < 20000; ++i) {
        const D3DXVECTOR3 p0 = wild.vector(), p1 = wild.vector(), p2 = wild.vector();
        const D3DXVECTOR3 origin = wild.vector(), dir = wild.vector();
        // Starting from NaN makes the range checks below fail if a hit is reported without writing
        // its outputs, because comparisons with NaN are false.
        float u = kNan, v = kNan, dist = kNan;
        if (!D3DXIntersectTri(&p0, &p1, &p2, &origin, &dir, &u, &v, &dist)) continue;
        const bool allFinite = isFinite(p0) && isFinite(p1) && isFinite(p2) &&
                               isFinite(origin) && isFinite(dir);
        // Only hits get this far. A miss is acceptable for any input, but a hit requires all
        // fifteen input components to be finite.
        ASSERT_TRUE(allFinite) << "a hit from non-finite input, draw " << i;
        EXPECT_TRUE(u >= 0 && u <= 1) << u;
        EXPECT_TRUE(v >= 0 && v <= 1) << v;
        EXPECT_TRUE(dist >= 0 && std::isfinite(dist)) << dist;
    }
}

TEST(Robustness, IntersectTriRejectsAnyNonFiniteComponent) {
    // Start from a certain hit and spoil one component at a time.
    for (float bad : {kNan, kInf, -kInf}) {
        for (int arg = 0; arg < 5; ++arg)
            for (int axis = 0; axis < 3; ++axis) {
                // The ray starts at (0.25, 0.25, -1) and runs along +z, so it meets the triangle
                // in the plane z = 0 at distance 1. The array is rebuilt for each combination,
                // leaving exactly one spoiled component.
                D3DXVECTOR3 in[5] = {
                    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.25f, 0.25f, -1}, {0, 0, 1}};
                (axis == 0 ? in[arg].x : axis == 1 ? in[arg].y : in[arg].z) = bad;
                EXPECT_FALSE(D3DXIntersectTri(&in[0], &in[1], &in[2], &in[3], &in[4], nullptr,
                                              nullptr, nullptr))
                    << "argument " << arg << " axis " << axis << " = " << bad;
            }
    }
}

TEST(Robustness, InverseSucceedsOnlyWithAFiniteInverse) {
    WildValues wild(2);
    int succeeded = 0;
    for (int i = 0; i < 20000; ++i) {
        const D3DXMATRIX m = wild.matrix();
        const D3DXMATRIX sentinel = distinctEntries();
        D3DXMATRIX out = sentinel;
        float det = 0;
        if (D3DXMatrixInverse(&out, &det, &m)) {
            // Three of the thirty picks are non-finite, so a matrix is entirely finite with
            // probability 0.9^16, about 18 percent. The counter makes sure the success branch
            // really ran.
            ++succeeded;
            ASSERT_TRUE(isFinite(m)) << "draw " << i;
            ASSERT_TRUE(isFinite(out)) << "draw " << i;
        } else {
            // On failure nothing may be written, not even part of a result, so all sixteen entries
            // are compared exactly.
            ASSERT_EQ(out, sentinel) << "draw " << i;
        }
    }
    // Mostly sparse garbage; some of it must still be invertible.
    EXPECT_GT(succeeded, 0);
}

TEST(Robustness, VectorAndMatrixHelpersAcceptAnyValue) {
    WildValues wild(3);
    for (int i = 0; i < 5000; ++i) {
        const D3DXVECTOR3 a = wild.vector(), b = wild.vector();
        const D3DXMATRIX m = wild.matrix(), n = wild.matrix();
        D3DXVECTOR3 out;
        D3DXMATRIX mo;
        // Written as "not less than zero" so that a NaN length passes; a >= 0 check would reject
        // it.
        EXPECT_FALSE(D3DXVec3Length(&a) < 0);
        D3DXVec3Dot(&a, &b);
        D3DXVec3Cross(&out, &a, &b);
        D3DXVec3Normalize(&out, &a);
        if (isFinite(a)) {
            // Finite input always normalises to unit length or stays zero.
            const float length = D3DXVec3Length(&out);
            EXPECT_TRUE(length == 0.0f || std::fabs(length - 1.0f) < 1e-6f)
                << ::testing::PrintToString(a) << " -> " << length;
        }
        // From here on the results are ignored. With non-finite operands NaN is a legitimate
        // outcome, so the calls only have to complete.
        D3DXVec3TransformCoord(&out, &a, &m);
        D3DXVec3TransformNormal(&out, &a, &m);
        D3DXMatrixMultiply(&mo, &m, &n);
        D3DXMatrixTranspose(&mo, &m);
        D3DXMatrixIsIdentity(&m);
        D3DXMatrixTranslation(&mo, a.x, a.y, a.z);
        D3DXMatrixScaling(&mo, a.x, a.y, a.z);
        D3DXMatrixRotationY(&mo, a.x);
        // The same vector serves as eye and as up, which also exercises two input pointers
        // aliasing each other.
        D3DXMatrixLookAtLH(&mo, &a, &b, &a);
        D3DXMatrixPerspectiveFovLH(&mo, a.x, a.y, a.z, b.x);
    }
}

TEST(Robustness, LookAtStaysFiniteForAnyFiniteModerateInput) {
    // Degenerate placements included: coincident points, zero and parallel up.
    const float values[] = {0.0f, 1.0f, -1.0f, 1e-30f, 3.0f};
    // Eye and target share z = 1 and up has z = 0, so the view direction lies in the same plane as
    // up. That makes coincident and parallel placements come up among the 625 combinations, for
    // example eye and up both starting with (1, 1).
    for (float ex : values)
        for (float ey : values)
            for (float ux : values)
                for (float uy : values) {
                    const D3DXVECTOR3 eye(ex, ey, 1), at(0, 0, 1), up(ux, uy, 0);
                    D3DXMATRIX view;
                    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
                    EXPECT_TRUE(isFinite(view))
                        << ::testing::PrintToString(eye) << " up " << ::testing::PrintToString(up);
                }
}

TEST(Robustness, NullArgumentsGiveNullOrZeroNotACrash) {
    D3DXVECTOR3 v(1, 2, 3), out;
    D3DXMATRIX m = identity(), mo;
    // Functions returning a number report 0 for a null argument; those returning a pointer give
    // null.
    EXPECT_EQ(D3DXVec3Length(nullptr), 0.0f);
    EXPECT_EQ(D3DXVec3Dot(&v, nullptr), 0.0f);
    EXPECT_EQ(D3DXVec3Cross(nullptr, &v, &v), nullptr);
    EXPECT_EQ(D3DXVec3Cross(&out, nullptr, &v), nullptr);
    EXPECT_EQ(D3DXVec3Normalize(&out, nullptr), nullptr);
    EXPECT_EQ(D3DXVec3Normalize(nullptr, &v), nullptr);
    EXPECT_EQ(D3DXVec3TransformCoord(&out, &v, nullptr), nullptr);
    EXPECT_EQ(D3DXVec3TransformNormal(&out, nullptr, &m), nullptr);
    EXPECT_EQ(D3DXMatrixIdentity(nullptr), nullptr);
    EXPECT_FALSE(D3DXMatrixIsIdentity(nullptr));
    EXPECT_EQ(D3DXMatrixMultiply(&mo, &m, nullptr), nullptr);
    EXPECT_EQ(D3DXMatrixTranspose(&mo, nullptr), nullptr);
    // The first null is the optional determinant and is allowed. The second, the missing input
    // matrix, is what causes the null result.
    EXPECT_EQ(D3DXMatrixInverse(&mo, nullptr, nullptr), nullptr);
    EXPECT_EQ(D3DXMatrixTranslation(nullptr, 1, 2, 3), nullptr);
    EXPECT_EQ(D3DXMatrixRotationY(nullptr, 1), nullptr);
    EXPECT_EQ(D3DXMatrixScaling(nullptr, 1, 2, 3), nullptr);
    EXPECT_EQ(D3DXMatrixLookAtLH(&mo, &v, nullptr, &v), nullptr);
    EXPECT_EQ(D3DXMatrixPerspectiveFovLH(nullptr, 1, 1, 1, 2), nullptr);
    // The three trailing outputs are optional, so the null third vertex alone is what must turn
    // this into a miss.
    EXPECT_FALSE(D3DXIntersectTri(&v, &v, nullptr, &v, &v, nullptr, nullptr, nullptr));
}

}  // namespace
