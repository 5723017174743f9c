// D3DXMatrixInverse: general inverses, rigid transforms, failure cases.
#include "math_test_support.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <random>
#include <string>

namespace {

// Exercises D3DXMatrixInverse on random, hand-computed, rigid, singular, non-finite and extreme
// matrices. Successful inverses are checked either by multiplying back to the identity, with a
// tolerance taken from the operands, or against a known inverse. The two parameterised suites read
// their cases from tables, and each table entry's name becomes part of the test name. The failure
// suite relies on the contract that a null return leaves the output matrix alone but still writes
// the determinant when a pointer for it is given.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Random entries in [-1, 1] on top of 4 I: diagonally dominant, so
// invertible and well conditioned whatever the draw.
D3DXMATRIX wellConditioned(std::mt19937& rng) {
    std::uniform_real_distribution<float> entry(-1.0f, 1.0f);
    D3DXMATRIX m;
    // Diagonal entries land between 3 and 5, while the other three entries of a row add up to at
    // most 3 in absolute value.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m(r, c) = entry(rng) + (r == c ? 4.0f : 0.0f);
    return m;
}

// Float rounding of m x inverse itself grows with the sizes of the terms it
// adds up; allow a few ulps of the largest |m_ik| |inverse_kj| sum.
float productTolerance(const D3DXMATRIX& m, const D3DXMATRIX& inverse) {
    float largest = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += std::fabs(m(i, k)) * std::fabs(inverse(k, j));
            largest = std::max(largest, sum);
        }
    // For the identity the largest sum is 1, which gives 8 * FLT_EPSILON, about 9.5e-7. The
    // expected entries are 0 and 1, so closeTo does not scale this any further.
    return 8 * FLT_EPSILON * largest;
}

TEST(MatrixInverse, ProductWithInverseIsIdentityForRandomMatrices) {
    // The fixed seed repeats the same draws on every run, so the index printed on failure
    // identifies a matrix that can be reproduced.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 200; ++i) {
        const D3DXMATRIX m = wellConditioned(rng);
        D3DXMATRIX inverse;
        float det = 0;
        // Success is signalled by returning the output pointer itself. This is an ASSERT because
        // after a failure inverse holds nothing worth multiplying.
        ASSERT_EQ(D3DXMatrixInverse(&inverse, &det, &m), &inverse) << ::testing::PrintToString(m);
        EXPECT_TRUE(std::isfinite(det) && det != 0.0f);
        EXPECT_TRUE(matrixNear(identity(), m * inverse, productTolerance(m, inverse))) << i;
        // The product is checked in both orders, and the tolerance is recomputed because swapping
        // the factors changes which terms are summed.
        EXPECT_TRUE(matrixNear(identity(), inverse * m, productTolerance(inverse, m))) << i;
    }
}

struct DeterminantCase {
    // Becomes the suffix of the generated test name, so it must be unique within the table and use
    // only letters, digits and underscores.
    const char* name;
    D3DXMATRIX m;
    float det;
};

// Hand values: diagonal and triangular matrices multiply their diagonals,
// a row swap flips the sign, rigid transforms keep volume.
const DeterminantCase kDeterminantCases[] = {
    {"identity", D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 1.0f},
    {"diagonal", D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5), 120.0f},
    {"row_swap", D3DXMATRIX(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), -1.0f},
    {"upper_triangular", D3DXMATRIX(2, 7, -3, 1, 0, -1, 5, 2, 0, 0, 3, 8, 0, 0, 0, 0.5f), -3.0f},
    {"lower_triangular_translation",
     D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, -8, 7, 1), 1.0f},
    // 2x2 blocks: (1*4 - 2*3) * (5*5 - 1*1) = -2 * 24
    {"block_diagonal", D3DXMATRIX(1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 5, 1, 0, 0, 1, 5), -48.0f},
};

void PrintTo(const DeterminantCase& c, std::ostream* os) { *os << c.name; }

class InverseDeterminant : public ::testing::TestWithParam<DeterminantCase> {};

TEST_P(InverseDeterminant, ReportsHandDeterminantAndInverts) {
    const DeterminantCase& c = GetParam();
    D3DXMATRIX inverse;
    float det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&inverse, &det, &c.m), &inverse);
    EXPECT_FLOAT_EQ(det, c.det);
    EXPECT_TRUE(matrixNear(identity(), c.m * inverse, productTolerance(c.m, inverse)));
    // The determinant is optional.
    D3DXMATRIX again;
    ASSERT_EQ(D3DXMatrixInverse(&again, nullptr, &c.m), &again);
    // Exact equality is intended: asking for the determinant must not change a single entry of the
    // result.
    EXPECT_EQ(again, inverse);
}

INSTANTIATE_TEST_SUITE_P(Table, InverseDeterminant, ::testing::ValuesIn(kDeterminantCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MatrixInverse, DiagonalInvertsEachEntry) {
    // The diagonal holds powers of two, whose reciprocals are exact in float, so the result can be
    // compared without a tolerance.
    const D3DXMATRIX m(2, 0, 0, 0, 0, -4, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 8);
    D3DXMATRIX inverse;
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &m), nullptr);
    EXPECT_EQ(inverse, D3DXMATRIX(0.5f, 0, 0, 0, 0, -0.25f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.125f));
}

// The camera's view matrix is a rotation plus a translation; its inverse is
// the transposed rotation with the translation rotated back and negated.
TEST(MatrixInverse, RigidTransformInverseIsTransposedRotationToFloatPrecision) {
    const D3DXVECTOR3 eyes[] = {{0.5f, 1, -2}, {3, 7, 11}, {-40, 2.5f, 0.1f}};
    for (const D3DXVECTOR3& eye : eyes) {
        // The target differs from all three eyes and no line of sight runs along up, so LookAt has
        // a well-defined basis in each case.
        const D3DXVECTOR3 at(0.5f, 0, 0), up(0, 1, 0);
        D3DXMATRIX view;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);

        D3DXMATRIX expected;
        D3DXMatrixTranspose(&expected, &view);
        // Transposing moved the view's translation from the fourth row into the fourth column. It
        // has to be cleared there, or expected would be a projective matrix instead of a rigid
        // one.
        expected._14 = expected._24 = expected._34 = 0;
        // The camera sits at eye: that is where the inverse sends the origin.
        expected._41 = eye.x;
        expected._42 = eye.y;
        expected._43 = eye.z;
        expected._44 = 1;

        D3DXMATRIX inverse;
        float det = 0;
        ASSERT_NE(D3DXMatrixInverse(&inverse, &det, &view), nullptr);
        // A rotation has determinant 1 and the translation does not contribute, so only rounding
        // may separate det from 1.
        EXPECT_NEAR(det, 1.0f, 4 * FLT_EPSILON);
        EXPECT_TRUE(matrixNear(expected, inverse, 4 * FLT_EPSILON))
            << "eye " << ::testing::PrintToString(eye);
    }
}

TEST(MatrixInverse, RotationTimesTranslationInvertsToNegatedTranslationThenTransposedRotation) {
    D3DXMATRIX rotation, translation, back, rotationT, expected, inverse;
    D3DXMatrixRotationY(&rotation, 1.1f);
    D3DXMatrixTranslation(&translation, 3, -2, 5);
    D3DXMatrixTranslation(&back, -3, 2, -5);
    D3DXMatrixTranspose(&rotationT, &rotation);
    // The inverse of a product reverses its factors: (R x T) inverted is T inverted x R inverted.
    // Hence back is the left factor of expected and the transposed rotation is the right one.
    const D3DXMATRIX rigid = rotation * translation;
    D3DXMatrixMultiply(&expected, &back, &rotationT);
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &rigid), nullptr);
    EXPECT_TRUE(matrixNear(expected, inverse, 4 * FLT_EPSILON));
}

struct FailureCase {
    const char* name;
    D3DXMATRIX m;
    bool detIsZero;  // otherwise only "not usable" is promised
};

// The zero-determinant cases use small integers, whose products and sums are exact in floating
// point, so the test can ask for exactly 0 and not merely something small.
const FailureCase kFailureCases[] = {
    {"all_zero", D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), true},
    {"flattening_scale", D3DXMATRIX(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), true},
    {"zero_row", D3DXMATRIX(1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 1, 1, 1, 1), true},
    {"repeated_row", D3DXMATRIX(1, 2, 3, 4, 2, 0, 1, 3, 1, 2, 3, 4, 5, 1, 0, 2), true},
    // column 3 = column 1 + column 2
    {"dependent_columns", D3DXMATRIX(1, 2, 3, 0, 4, -1, 3, 1, 2, 2, 4, 5, 0, 7, 7, 1), true},
    // no perspective division left: w is always 0
    {"zero_w_column", D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0), true},
    {"nan_entry", D3DXMATRIX(1, 0, 0, 0, 0, kNan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), false},
    {"inf_entry", D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, kInf, 0, 0, 1), false},
    {"inf_diagonal", D3DXMATRIX(kInf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), false},
    {"all_nan", D3DXMATRIX(kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan,
                           kNan, kNan, kNan, kNan, kNan),
     false},
    // det 1e-40 is not zero, but the inverse 1e40 is beyond float range.
    {"inverse_overflows", D3DXMATRIX(1e-40f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), false},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class InverseFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(InverseFailure, ReturnsNullAndLeavesOutputUntouched) {
    const FailureCase& c = GetParam();
    // Contains no NaN, which matters because the untouched check uses ==, and a NaN entry would
    // never compare equal to itself.
    const D3DXMATRIX sentinel = distinctEntries();
    D3DXMATRIX out = sentinel;
    // No case in the table has determinant 42, so finding another value afterwards proves a write.
    // A NaN determinant passes that check too, since NaN differs from everything.
    float det = 42.0f;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &c.m), nullptr);
    EXPECT_EQ(out, sentinel);
    if (c.detIsZero) EXPECT_EQ(det, 0.0f);
    else EXPECT_NE(det, 42.0f);  // still written
    // Repeated without a determinant pointer, because failure must be reported by the return value
    // alone.
    EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &c.m), nullptr);
    EXPECT_EQ(out, sentinel);
}

INSTANTIATE_TEST_SUITE_P(Table, InverseFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MatrixInverse, ExtremeButInvertibleScalesStillInvert) {
    // Products of floats cannot overflow the double the inverse works in.
    const D3DXMATRIX big(FLT_MAX, 0, 0, 0, 0, 1e30f, 0, 0, 0, 0, -1e20f, 0, 0, 0, 0, 1);
    // The determinant here is about -3.4e88: far beyond float, but well inside double's range of
    // roughly 1.8e308. No determinant is requested, so the test needs only the inverse to fit in
    // float.
    D3DXMATRIX inverse;
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &big), nullptr);
    // 1 / FLT_MAX is about 2.9e-39, which is below the smallest normal float and is held as a
    // denormal.
    EXPECT_TRUE(closeTo(1.0f / FLT_MAX, inverse._11, 1e-6f));
    EXPECT_TRUE(closeTo(1e-30f, inverse._22, 1e-6f));
    EXPECT_TRUE(closeTo(-1e-20f, inverse._33, 1e-6f));
    EXPECT_EQ(inverse._44, 1.0f);
}

TEST(MatrixInverse, OutputMayBeTheInput) {
    std::mt19937 rng(7);
    const D3DXMATRIX m = wellConditioned(rng);
    D3DXMATRIX separate, inPlace = m;
    float detSeparate = 0, detInPlace = 0;
    ASSERT_NE(D3DXMatrixInverse(&separate, &detSeparate, &m), nullptr);
    ASSERT_EQ(D3DXMatrixInverse(&inPlace, &detInPlace, &inPlace), &inPlace);
    // Exact equality: an inverse that read entries it had already overwritten would differ from
    // the one computed into separate storage.
    EXPECT_EQ(inPlace, separate);
    EXPECT_EQ(detInPlace, detSeparate);
}

TEST(MatrixInverse, NullOutputStillReportsTheDeterminant) {
    const D3DXMATRIX m(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5);
    float det = 0;
    // The null return matches the failure result, so a caller passing no output has to judge by
    // det, here 2 * 3 * 4 * 5 = 120.
    EXPECT_EQ(D3DXMatrixInverse(nullptr, &det, &m), nullptr);
    EXPECT_EQ(det, 120.0f);
}

}  // namespace
