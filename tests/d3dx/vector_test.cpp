// D3DXVECTOR3 operators and the vector helpers.
#include "math_test_support.h"

#include <cfloat>
#include <limits>
#include <string>

namespace {

// Checks the vector operators and helpers against values worked out by hand. Length and
// normalisation run from tables that include magnitudes whose squares do not fit in float, while
// the transform tests fix the row-vector convention and the division by w. Functions that write a
// vector are also called with the output aliasing an input, and must then match the
// separate-output result exactly. The tests share no mutable state, so they can run in any order.
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(VectorOperators, ArithmeticMatchesComponentwiseHandValues) {
    // All components and results are exact in binary floating point, which is why plain equality
    // is enough.
    const D3DXVECTOR3 a(1, 2, 3), b(4, -5, 0.5f);
    EXPECT_EQ(a + b, D3DXVECTOR3(5, -3, 3.5f));
    EXPECT_EQ(a - b, D3DXVECTOR3(-3, 7, 2.5f));
    EXPECT_EQ(a * 2.0f, D3DXVECTOR3(2, 4, 6));
    EXPECT_EQ(-a, D3DXVECTOR3(-1, -2, -3));

    D3DXVECTOR3 c = a;
    // Comparing addresses shows that += returns a reference to c itself and not a temporary copy.
    EXPECT_EQ(&(c += b), &c);
    EXPECT_EQ(c, D3DXVECTOR3(5, -3, 3.5f));
    c -= b;
    EXPECT_EQ(c, a);
    c *= -0.5f;
    EXPECT_EQ(c, D3DXVECTOR3(-0.5f, -1, -1.5f));
}

TEST(VectorOperators, EqualityComparesEveryComponent) {
    const D3DXVECTOR3 a(1, 2, 3);
    EXPECT_TRUE(a == D3DXVECTOR3(1, 2, 3));
    EXPECT_FALSE(a != D3DXVECTOR3(1, 2, 3));
    for (int i = 0; i < 3; ++i) {
        D3DXVECTOR3 b = a;
        (i == 0 ? b.x : i == 1 ? b.y : b.z) += 1.0f;
        EXPECT_FALSE(a == b) << "component " << i;
        EXPECT_TRUE(a != b) << "component " << i;
    }
    // Equality has to follow float rules. A bytewise comparison would call these two vectors
    // equal, since their bits are the same, but NaN never equals NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(D3DXVECTOR3(nan, 0, 0) == D3DXVECTOR3(nan, 0, 0));
}

struct LengthCase {
    const char* name;
    D3DXVECTOR3 v;
    float length;
};

// 3-4-12-13 is an exact Pythagorean quadruple; the extreme cases would
// overflow or underflow if the squares were taken in float.
const LengthCase kLengthCases[] = {
    {"zero", {0, 0, 0}, 0.0f},
    {"quadruple", {3, -4, 12}, 13.0f},
    {"axis", {0, 0, -2.5f}, 2.5f},
    {"huge", {3e30f, 4e30f, 0}, 5e30f},
    {"tiny", {0, 3e-30f, -4e-30f}, 5e-30f},
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class Vec3Length : public ::testing::TestWithParam<LengthCase> {};

TEST_P(Vec3Length, MatchesHandValue) {
    const LengthCase& c = GetParam();
    // closeTo scales with the expected value: for the huge case, 5e30 with tolerance 1e-6 allows
    // an error of about 5e24.
    EXPECT_TRUE(closeTo(c.length, D3DXVec3Length(&c.v), 1e-6f))
        << "got " << D3DXVec3Length(&c.v);
}

INSTANTIATE_TEST_SUITE_P(Table, Vec3Length, ::testing::ValuesIn(kLengthCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Vec3DotCross, HandValues) {
    const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
    // 1 * 4 + 2 * 5 + 3 * 6 = 4 + 10 + 18 = 32.
    EXPECT_EQ(D3DXVec3Dot(&a, &b), 32.0f);
    D3DXVECTOR3 c;
    EXPECT_EQ(D3DXVec3Cross(&c, &a, &b), &c);
    // (2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4) = (-3, 6, -3).
    EXPECT_EQ(c, D3DXVECTOR3(-3, 6, -3));
    // x cross y = z in either handedness: only the picture changes.
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
    EXPECT_EQ(*D3DXVec3Cross(&c, &x, &y), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(*D3DXVec3Cross(&c, &y, &x), D3DXVECTOR3(0, 0, -1));
}

TEST(Vec3DotCross, CrossIsOrthogonalAndAntiCommutative) {
    const D3DXVECTOR3 pairs[][2] = {
        {{1, 2, 3}, {-2, 0.5f, 4}}, {{0.25f, -8, 1}, {3, 3, -3}}, {{1, 0, 0}, {1, 1, 0}}};
    for (const auto& p : pairs) {
        D3DXVECTOR3 ab, ba;
        D3DXVec3Cross(&ab, &p[0], &p[1]);
        D3DXVec3Cross(&ba, &p[1], &p[0]);
        // Swapping the inputs only swaps the two products in each difference, so the results are
        // exact negatives. A zero component may come out as -0, which still compares equal.
        EXPECT_EQ(ab, -ba);
        EXPECT_NEAR(D3DXVec3Dot(&ab, &p[0]), 0.0f, 1e-5f);
        EXPECT_NEAR(D3DXVec3Dot(&ab, &p[1]), 0.0f, 1e-5f);
    }
}

TEST(Vec3DotCross, CrossMayWriteOverEitherInput) {
    const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6), expected(-3, 6, -3);
    // If x were stored before y was computed, y would become 3 * 4 - (-3) * 6 = 30 instead of 3 *
    // 4 - 1 * 6 = 6.
    D3DXVECTOR3 first = a;
    D3DXVec3Cross(&first, &first, &b);
    EXPECT_EQ(first, expected);
    D3DXVECTOR3 second = b;
    D3DXVec3Cross(&second, &a, &second);
    EXPECT_EQ(second, expected);
}

struct NormalizeCase {
    const char* name;
    D3DXVECTOR3 v;
    D3DXVECTOR3 unit;
};

// The zero vector has no direction and must come back as zero, not as the NaN of 0/0. The denormal
// 1e-44 is still nonzero and must give a full unit vector, although its square vanishes in float.
const NormalizeCase kNormalizeCases[] = {
    {"zero_stays_zero", {0, 0, 0}, {0, 0, 0}},
    {"axis", {0, -7, 0}, {0, -1, 0}},
    {"triangle_3_4_5", {3, 0, 4}, {0.6f, 0, 0.8f}},
    {"huge", {0, 3e30f, 4e30f}, {0, 0.6f, 0.8f}},
    {"tiny", {-3e-30f, 4e-30f, 0}, {-0.6f, 0.8f, 0}},
    {"denormal", {1e-44f, 0, 0}, {1, 0, 0}},
};

void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.name; }

class Vec3Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Vec3Normalize, GivesUnitDirectionOrZero) {
    const NormalizeCase& c = GetParam();
    // Starts nonzero so that the zero case passes only if zeros are actually written.
    D3DXVECTOR3 out(9, 9, 9);
    EXPECT_EQ(D3DXVec3Normalize(&out, &c.v), &out);
    EXPECT_TRUE(vectorNear(c.unit, out, 1e-6f));
}

TEST_P(Vec3Normalize, InPlaceGivesTheSameResult) {
    const NormalizeCase& c = GetParam();
    D3DXVECTOR3 separate, inPlace = c.v;
    D3DXVec3Normalize(&separate, &c.v);
    D3DXVec3Normalize(&inPlace, &inPlace);
    // Exact comparison: dividing by a length that was recomputed after x had been overwritten
    // would change the later components.
    EXPECT_EQ(inPlace, separate);
}

INSTANTIATE_TEST_SUITE_P(Table, Vec3Normalize, ::testing::ValuesIn(kNormalizeCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Vec3Transform, CoordAppliesTranslationAndNormalIgnoresIt) {
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    const D3DXVECTOR3 v(1, 1, -1);
    D3DXVECTOR3 out;
    EXPECT_EQ(D3DXVec3TransformCoord(&out, &v, &t), &out);
    EXPECT_EQ(out, D3DXVECTOR3(2, 3, 2));
    EXPECT_EQ(D3DXVec3TransformNormal(&out, &v, &t), &out);
    // Normals are directions, so only the upper 3x3 part applies. That part is the identity here,
    // and v must return unchanged.
    EXPECT_EQ(out, v);
}

TEST(Vec3Transform, RowVectorOnTheLeft) {
    // v x M reads the columns of M: (1, 2, 3) against distinctEntries().
    const D3DXMATRIX m = distinctEntries();
    const D3DXVECTOR3 v(1, 2, 3);
    D3DXVECTOR3 out;
    // x: 2 + 8 - 9 = 1, y: -1 + 14 + 15 = 28, z: 3 - 4 + 18 = 17
    D3DXVec3TransformNormal(&out, &v, &m);
    EXPECT_EQ(out, D3DXVECTOR3(1, 28, 17));
    // Adding the fourth row (8, -4, 1) gives (9, 24, 18), over
    // w = 0.5 + 2 - 3 + 2 = 1.5.
    D3DXVec3TransformCoord(&out, &v, &m);
    EXPECT_EQ(out, D3DXVECTOR3(6, 16, 12));
}

TEST(Vec3Transform, CoordDividesByW) {
    // w = x + 1, so (1, 2, 3) lands at w = 2.
    D3DXMATRIX m = identity();
    // The fourth column produces w. Setting _14 to 1 adds x to the 1 that _44 already contributes.
    m._14 = 1;
    const D3DXVECTOR3 v(1, 2, 3);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    EXPECT_EQ(out, D3DXVECTOR3(0.5f, 1, 1.5f));
}

TEST(Vec3Transform, CoordAtWZeroGivesIeeeInfinitiesNotAFinitePoint) {
    // w = x + 1 is 0 at x = -1; 0/0 gives NaN.
    D3DXMATRIX m = identity();
    m._14 = 1;
    const D3DXVECTOR3 v(-1, 2, 0);
    D3DXVECTOR3 out;
    EXPECT_EQ(D3DXVec3TransformCoord(&out, &v, &m), &out);
    // w is computed as -1 + 1, which is +0, so the sign of each infinity is that of its numerator:
    // -1/0 gives minus infinity and 2/0 plus infinity.
    EXPECT_EQ(out.x, -kInf);
    EXPECT_EQ(out.y, kInf);
    EXPECT_TRUE(std::isnan(out.z));
}

TEST(Vec3Transform, OutputMayBeTheInput) {
    const D3DXMATRIX m = distinctEntries();
    const D3DXVECTOR3 v(1, 2, 3);
    D3DXVECTOR3 expected, inPlace = v;
    D3DXVec3TransformCoord(&expected, &v, &m);
    // Every output component, and w as well, depends on all three input components. Storing x = 6
    // too early would turn the undivided y from 24 into -6 + 14 + 15 - 4 = 19.
    D3DXVec3TransformCoord(&inPlace, &inPlace, &m);
    EXPECT_EQ(inPlace, expected);
    // The previous call overwrote inPlace with its result, so the input must be restored before
    // the second function is tried.
    inPlace = v;
    D3DXVec3TransformNormal(&expected, &v, &m);
    D3DXVec3TransformNormal(&inPlace, &inPlace, &m);
    EXPECT_EQ(inPlace, expected);
}

}  // namespace
