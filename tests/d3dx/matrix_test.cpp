// D3DXMATRIX operators, multiplication, transpose and the elementary
// transforms.
#include "math_test_support.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// Pins down the matrix conventions that the rest of the math depends on: row-major storage, row
// vectors multiplied from the left, translation in the fourth row and left-handed rotation about
// y. Exact equality is used where the hand values are representable in float, and a tolerance
// where sines and cosines or longer sums round. Several tests pass the same matrix as input and
// output, since the multiply and transpose functions have to give the same result in place.
TEST(MatrixIdentity, IdentityIsRecognisedAndAnyChangedEntryIsNot) {
    // Filled with 5 so that any entry D3DXMatrixIdentity failed to write would show up.
    D3DXMATRIX m(5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5);
    EXPECT_EQ(D3DXMatrixIdentity(&m), &m);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m(r, c), r == c ? 1.0f : 0.0f);
            // The smallest change still has to register on the diagonal. Near 1 floats are about
            // 1.19e-7 apart, so 1 + 1e-7 rounds to the next float up and not back to 1.
            for (float changed : {0.5f, 1e-7f, std::numeric_limits<float>::quiet_NaN()}) {
                D3DXMATRIX other = m;
                other(r, c) += changed;
                EXPECT_FALSE(D3DXMatrixIsIdentity(&other)) << "_" << r + 1 << c + 1;
            }
        }
    // A negative zero is still zero.
    m._12 = -0.0f;
    // Equality must be numeric: -0.0f equals 0.0f although their bit patterns differ.
    EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
}

TEST(MatrixOperators, ConstructorAndAccessorsFollowRowMajorLayout) {
    const D3DXMATRIX m(11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34, 41, 42, 43, 44);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The value spells out its own position: r = 2, c = 0 gives 10 * 3 + 1 = 31, the entry
            // named _31.
            const float expected = 10.0f * (r + 1) + (c + 1);
            EXPECT_EQ(m(r, c), expected);
            EXPECT_EQ(m.m[r][c], expected);
        }
    EXPECT_EQ(m._41, 41.0f);
    EXPECT_EQ(m._14, 14.0f);
}

TEST(MatrixOperators, EqualityComparesEveryEntry) {
    const D3DXMATRIX m = distinctEntries();
    EXPECT_TRUE(m == distinctEntries());
    for (int i = 0; i < 16; ++i) {
        D3DXMATRIX other = m;
        // i runs through the entries in row order, so i = 6 changes row 1, column 2. No entry of
        // distinctEntries is 100, so each write is a real change.
        other(i / 4, i % 4) = 100;
        EXPECT_TRUE(m != other) << "entry " << i;
    }
}

// Composing is "first m1, then m2": check it on what the product does to
// points, which is what the scene relies on.
TEST(MatrixMultiply, ProductAppliesTheLeftFactorFirst) {
    D3DXMATRIX translate, scale, product;
    D3DXMatrixTranslation(&translate, 1, 2, 3);
    D3DXMatrixScaling(&scale, 2, 3, 4);
    EXPECT_EQ(D3DXMatrixMultiply(&product, &translate, &scale), &product);
    // Translate then scale: the origin goes to (1, 2, 3), then (2, 6, 12).
    EXPECT_EQ(product, D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 6, 12, 1));
    // Scale then translate leaves the translation as it was.
    EXPECT_EQ(scale * translate, D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1));
}

TEST(MatrixMultiply, TransformingByProductEqualsTransformingInTurn) {
    const D3DXMATRIX a = distinctEntries();
    D3DXMATRIX b;
    D3DXMatrixRotationY(&b, 0.8f);
    // Adds a translation along y, so that b mixes rotation, translation and projection.
    b._42 = -3;
    b._24 = 0.25f;  // a projective column, so w takes part too
    const D3DXMATRIX ab = a * b;
    // The inputs include w = 2 and w = 0 as well as ordinary points, because the product rule must
    // hold for full homogeneous vectors and not only where w is 1.
    for (const Homogeneous& v : {Homogeneous{1, 2, 3, 1}, Homogeneous{-0.5f, 4, 0, 2},
                                 Homogeneous{0, 0, 0, 1}, Homogeneous{1, 0, -1, 0}}) {
        const Homogeneous inTurn = transform(transform(v, a), b);
        const Homogeneous direct = transform(v, ab);
        EXPECT_TRUE(closeTo(inTurn.x, direct.x, 1e-5f));
        EXPECT_TRUE(closeTo(inTurn.y, direct.y, 1e-5f));
        EXPECT_TRUE(closeTo(inTurn.z, direct.z, 1e-5f));
        EXPECT_TRUE(closeTo(inTurn.w, direct.w, 1e-5f));
    }
}

TEST(MatrixMultiply, IdentityIsNeutral) {
    const D3DXMATRIX m = distinctEntries(), i = identity();
    EXPECT_EQ(m * i, m);
    EXPECT_EQ(i * m, m);
}

TEST(MatrixMultiply, OutputMayBeEitherFactorOrBoth) {
    const D3DXMATRIX a = distinctEntries();
    D3DXMATRIX b;
    D3DXMatrixTranspose(&b, &a);
    // a times its own transpose is symmetric, which would hide swapped rows and columns in the
    // product. Changing this entry from 2 to -6 breaks the symmetry.
    b._11 = -6;
    D3DXMATRIX ab, aa;
    D3DXMatrixMultiply(&ab, &a, &b);
    D3DXMatrixMultiply(&aa, &a, &a);

    D3DXMATRIX left = a;
    // Each product entry needs a whole row and a whole column of the inputs, so writing results
    // straight into an aliased factor would corrupt the entries still to be computed.
    D3DXMatrixMultiply(&left, &left, &b);
    EXPECT_EQ(left, ab);
    D3DXMATRIX right = b;
    D3DXMatrixMultiply(&right, &a, &right);
    EXPECT_EQ(right, ab);
    D3DXMATRIX both = a;
    D3DXMatrixMultiply(&both, &both, &both);
    EXPECT_EQ(both, aa);
}

TEST(MatrixTranspose, SwapsRowsAndColumnsAlsoInPlace) {
    const D3DXMATRIX m(11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34, 41, 42, 43, 44);
    const D3DXMATRIX expected(11, 21, 31, 41, 12, 22, 32, 42, 13, 23, 33, 43, 14, 24, 34, 44);
    D3DXMATRIX t;
    EXPECT_EQ(D3DXMatrixTranspose(&t, &m), &t);
    EXPECT_EQ(t, expected);
    // In place, each off-diagonal pair must be exchanged: overwriting _12 with 21 before saving
    // its 12 would lose the value that _21 needs.
    D3DXMATRIX inPlace = m;
    D3DXMatrixTranspose(&inPlace, &inPlace);
    EXPECT_EQ(inPlace, expected);
}

TEST(ElementaryTransforms, TranslationAndScalingMovePoints) {
    D3DXMATRIX m;
    D3DXVECTOR3 p(1, -2, 3), out;
    EXPECT_EQ(D3DXMatrixTranslation(&m, 0.5f, 1, -4), &m);
    EXPECT_EQ(*D3DXVec3TransformCoord(&out, &p, &m), D3DXVECTOR3(1.5f, -1, -1));
    EXPECT_EQ(m._41, 0.5f);  // the translation lives in the fourth row
    // Reuses the matrix that still holds a translation, so Scaling has to overwrite the fourth
    // row. Otherwise the next point would come out shifted by (0.5, 1, -4).
    EXPECT_EQ(D3DXMatrixScaling(&m, 2, -1, 0.5f), &m);
    EXPECT_EQ(*D3DXVec3TransformCoord(&out, &p, &m), D3DXVECTOR3(2, 2, 1.5f));
}

// One angle with the hand-computed images of two axes. Checking both +z and +x fixes the direction
// of the turn, not just its size.
struct RotationCase {
    const char* name;
    float angle;
    D3DXVECTOR3 zAxisTo;  // where +z goes
    D3DXVECTOR3 xAxisTo;  // where +x goes
};

// Left-handed about +y: +z turns toward +x. sin(pi/6) = 1/2,
// cos(pi/6) = sqrt(3)/2.
const RotationCase kRotationCases[] = {
    {"zero", 0.0f, {0, 0, 1}, {1, 0, 0}},
    {"quarter", D3DX_PI / 2, {1, 0, 0}, {0, 0, -1}},
    {"half", D3DX_PI, {0, 0, -1}, {-1, 0, 0}},
    {"minus_quarter", -D3DX_PI / 2, {-1, 0, 0}, {0, 0, 1}},
    {"sixth", D3DX_PI / 6, {0.5f, 0, 0.8660254f}, {0.8660254f, 0, -0.5f}},
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class RotationY : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RotationY, TurnsAxesLeftHandedAndKeepsY) {
    const RotationCase& c = GetParam();
    D3DXMATRIX m;
    EXPECT_EQ(D3DXMatrixRotationY(&m, c.angle), &m);
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    D3DXVECTOR3 out;
    // The transform returns its output pointer, so the dereference reads the freshly written out.
    // The tolerance covers D3DX_PI being a rounded pi, which leaves a tiny cosine at the quarter
    // turn.
    EXPECT_TRUE(vectorNear(c.zAxisTo, *D3DXVec3TransformNormal(&out, &z, &m), 1e-6f));
    EXPECT_TRUE(vectorNear(c.xAxisTo, *D3DXVec3TransformNormal(&out, &x, &m), 1e-6f));
    // Exact on purpose: the y row and column of the matrix hold only zeros and a one, whatever the
    // angle.
    EXPECT_EQ(*D3DXVec3TransformNormal(&out, &y, &m), y);
    // No translation, no projection.
    EXPECT_EQ(*D3DXVec3TransformCoord(&out, &y, &m), y);
}

TEST_P(RotationY, IsOrthonormalAndComposesByAddingAngles) {
    const RotationCase& c = GetParam();
    D3DXMATRIX m, t, other, sum;
    D3DXMatrixRotationY(&m, c.angle);
    D3DXMatrixTranspose(&t, &m);
    // A matrix times its transpose gives the dot products of its rows, so the identity here means
    // unit rows at right angles.
    EXPECT_TRUE(matrixNear(identity(), m * t, 1e-6f));
    D3DXMatrixRotationY(&other, 0.3f);
    D3DXMatrixRotationY(&sum, c.angle + 0.3f);
    // Rotations about one axis add their angles: for the quarter turn, pi/2 followed by 0.3 must
    // match a single turn of pi/2 + 0.3.
    EXPECT_TRUE(matrixNear(sum, m * other, 1e-6f));
}

INSTANTIATE_TEST_SUITE_P(Table, RotationY, ::testing::ValuesIn(kRotationCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
