// D3DXMatrixLookAtLH and D3DXMatrixPerspectiveFovLH.
#include "math_test_support.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// View and projection matrices are checked both against values worked out by hand and by what they
// do to points sent through them. The view tests share cameras(), a repeatable list of placements,
// and look at where the eye, target and up vector land. The projection tests share one table and
// look at clip coordinates before the divide by w, which keeps points with a zero or negative w
// usable. Degenerate input, such as an eye on its target, a zero near plane or an aspect that is
// not a number, has tests of its own that pin down which entries must stay finite.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(LookAtLH, DefaultCameraMatchesHandDerivedMatrix) {
    // eye (0.5, 1, -2), at (0.5, 0, 0), up +y:
    //   zaxis = (0, -1, 2) / sqrt(5)
    //   xaxis = normalize(up x zaxis) = normalize((2/sqrt(5), 0, 0)) = (1, 0, 0)
    //   yaxis = zaxis x xaxis = (0, 2, 1) / sqrt(5)
    //   translation = -(x.eye, y.eye, z.eye) = -(0.5, (2 - 2)/sqrt(5), (-1 - 4)/sqrt(5))
    //               = (-0.5, 0, sqrt(5))
    const float r5 = 1.0f / std::sqrt(5.0f);
    // Points are row vectors, so each camera axis fills a column and the translation sits in the
    // last row.
    const D3DXMATRIX expected(1, 0, 0, 0,               //
                              0, 2 * r5, -r5, 0,        //
                              0, r5, 2 * r5, 0,         //
                              -0.5f, 0, std::sqrt(5.0f), 1);
    const D3DXVECTOR3 eye(0.5f, 1, -2), at(0.5f, 0, 0), up(0, 1, 0);
    D3DXMATRIX view;
    // The function returns its output pointer, which lets calls be nested.
    EXPECT_EQ(D3DXMatrixLookAtLH(&view, &eye, &at, &up), &view);
    EXPECT_TRUE(matrixNear(expected, view, 2 * FLT_EPSILON));
}

struct Camera {
    D3DXVECTOR3 eye, at, up;
};

// The default camera, orbited ones and a few arbitrary placements, with an
// up that is not perpendicular to the view direction.
std::vector<Camera> cameras() {
    // Each row gives eye, target and up. The last one has a tilted up of no particular length, so
    // the function has to normalize for itself.
    std::vector<Camera> list = {
        {{0.5f, 1, -2}, {0.5f, 0, 0}, {0, 1, 0}},
        {{3, 0.2f, 4}, {0, 0, 0}, {0, 1, 0}},
        {{-1, 8, 0.5f}, {0.5f, 0, 0}, {0, 1, 0}},
        {{10, -3, 2}, {-4, 1, 7}, {0.3f, 1, -0.2f}},
    };
    // The fixed seed gives every caller the same list: four placements by hand and 36 drawn. A
    // rejected draw is not counted, so the loop runs until 40 are in.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
    while (list.size() < 40) {
        Camera c{{coord(rng), coord(rng), coord(rng)}, {coord(rng), coord(rng), coord(rng)},
                 {coord(rng), coord(rng), coord(rng)}};
        const D3DXVECTOR3 forward = c.at - c.eye;
        D3DXVECTOR3 side;
        // The length of this cross product is |up| * |forward| * sin(angle), so the test below
        // keeps angles whose sine is above 0.2, about 11.5 degrees away from parallel.
        D3DXVec3Cross(&side, &c.up, &forward);
        // Keep the draws clearly non-degenerate.
        if (D3DXVec3Length(&side) > 0.2f * D3DXVec3Length(&forward) * D3DXVec3Length(&c.up))
            list.push_back(c);
    }
    return list;
}

TEST(LookAtLH, EyeGoesToOriginAndTargetOntoPositiveZ) {
    for (const Camera& c : cameras()) {
        SCOPED_TRACE(::testing::PrintToString(c.eye) + " -> " + ::testing::PrintToString(c.at));
        D3DXMATRIX view;
        D3DXMatrixLookAtLH(&view, &c.eye, &c.at, &c.up);
        D3DXVECTOR3 eye, at;
        D3DXVec3TransformCoord(&eye, &c.eye, &view);
        D3DXVec3TransformCoord(&at, &c.at, &view);
        const D3DXVECTOR3 gap = c.at - c.eye;
        const float distance = D3DXVec3Length(&gap);
        // Rounding error grows with the size of the coordinates, so the tolerance does too. The
        // default camera has an eye length of about 2.29 and a distance of about 2.24, which
        // allows about 4.3e-6.
        const float slack = 8 * FLT_EPSILON * (D3DXVec3Length(&c.eye) + distance);
        EXPECT_NEAR(eye.x, 0, slack);
        EXPECT_NEAR(eye.y, 0, slack);
        EXPECT_NEAR(eye.z, 0, slack);
        EXPECT_NEAR(at.x, 0, slack);
        EXPECT_NEAR(at.y, 0, slack);
        // The target keeps its true distance, so the view does not scale, and the positive sign is
        // what makes it left-handed.
        EXPECT_NEAR(at.z, distance, slack);
    }
}

TEST(LookAtLH, RotationIsOrthonormalLeftHandedAndKeepsUpUp) {
    for (const Camera& c : cameras()) {
        SCOPED_TRACE(::testing::PrintToString(c.eye) + " -> " + ::testing::PrintToString(c.at));
        D3DXMATRIX view, t;
        D3DXMatrixLookAtLH(&view, &c.eye, &c.at, &c.up);
        D3DXMATRIX rotation = view;
        // With the translation gone only the rotation is left, and its transpose is its inverse
        // exactly when the axes are unit length and perpendicular.
        rotation._41 = rotation._42 = rotation._43 = 0;
        D3DXMatrixTranspose(&t, &rotation);
        EXPECT_TRUE(matrixNear(identity(), rotation * t, 4 * FLT_EPSILON));
        float det = 0;
        D3DXMATRIX unused;
        // Called for the determinant alone. The transpose check above passes for a mirrored basis
        // as well, where the determinant would be -1.
        D3DXMatrixInverse(&unused, &det, &rotation);
        EXPECT_NEAR(det, 1.0f, 8 * FLT_EPSILON);  // a turn, not a mirror
        // Up lands in the camera's y-z plane, on the upper side.
        D3DXVECTOR3 up;
        // Transforms a direction, so the translation plays no part. The x axis is perpendicular to
        // up by construction, which makes x zero, and y is |up| times the sine that cameras()
        // keeps above 0.2.
        D3DXVec3TransformNormal(&up, &c.up, &view);
        EXPECT_NEAR(up.x, 0, 8 * FLT_EPSILON * D3DXVec3Length(&c.up));
        EXPECT_GT(up.y, 0);
    }
}

TEST(LookAtLH, EyeOnTargetGivesFiniteZeroRotation) {
    const D3DXVECTOR3 eye(0.5f, 1, -2), up(0, 1, 0);
    // Filled beforehand, so an entry that the function failed to write would show up in the
    // comparison.
    D3DXMATRIX view = distinctEntries();
    EXPECT_EQ(D3DXMatrixLookAtLH(&view, &eye, &eye, &up), &view);
    // With no view direction all three axes come out as zero, and so does the translation built
    // from them; only the corner 1 remains.
    EXPECT_EQ(view, D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1));
}

TEST(LookAtLH, UpAlongViewKeepsOnlyDepth) {
    // Straight above the target, and straight below it.
    const D3DXVECTOR3 at(0, 0, 0), up(0, 1, 0);
    // From height 5 the view axis is (0, -1, 0) and the depth offset is 5; from -3 they are (0, 1,
    // 0) and 3. These values are exact in float, so the checks can use equality.
    for (float height : {5.0f, -3.0f}) {
        const D3DXVECTOR3 eye(0, height, 0);
        D3DXMATRIX view;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        ASSERT_TRUE(isFinite(view));
        // Depth still measures the distance from the eye along the view.
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &at, &view);
        EXPECT_EQ(p, D3DXVECTOR3(0, 0, std::fabs(height)));
        D3DXVec3TransformCoord(&p, &eye, &view);
        EXPECT_EQ(p, D3DXVECTOR3(0, 0, 0));
        // A point off to the side at the target's height. The cross product of up and view is
        // zero, so its sideways offset vanishes and just the depth is left.
        const D3DXVECTOR3 aside(1, 0, 1);
        D3DXVec3TransformCoord(&p, &aside, &view);
        EXPECT_EQ(p, D3DXVECTOR3(0, 0, std::fabs(height)));
    }
}

TEST(LookAtLH, ZeroUpGivesFiniteMatrix) {
    const D3DXVECTOR3 eye(1, 2, 3), at(0, 0, 0), up(0, 0, 0);
    D3DXMATRIX view;
    EXPECT_EQ(D3DXMatrixLookAtLH(&view, &eye, &at, &up), &view);
    // Only finiteness is asked for: normalizing a zero-length axis must not let a NaN into the
    // matrix.
    EXPECT_TRUE(isFinite(view));
}

struct ProjectionCase {
    const char* name;
    float fovY, aspect, zn, zf;
    float xScale, yScale;  // by hand: cot(fovY / 2), then / aspect
};

// The x scale is the y scale divided by the aspect: 0.5773503 / 0.5 = 1.1547005 for the tall case,
// and cot(pi/8) = 2.4142136 over 4/3 gives 1.8106601 for the last.
const ProjectionCase kProjectionCases[] = {
    // cot(pi/4) = 1; 320 x 240 gives aspect 4/3.
    {"quarter_turn_window", D3DX_PI / 2, 4.0f / 3.0f, 1.0f, 101.0f, 0.75f, 1.0f},
    // cot(pi/6) = sqrt(3)
    {"narrow_square", D3DX_PI / 3, 1.0f, 0.1f, 100.0f, 1.7320508f, 1.7320508f},
    // cot(pi/3) = 1/sqrt(3)
    {"wide_tall", 2 * D3DX_PI / 3, 0.5f, 2.0f, 3.0f, 1.1547005f, 0.5773503f},
    {"no_near_plane", D3DX_PI / 4, 4.0f / 3.0f, 0.0f, 1000.0f, 1.8106601f, 2.4142136f},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; without it a failure would print raw bytes.
void PrintTo(const ProjectionCase& c, std::ostream* os) { *os << c.name; }

class PerspectiveFovLH : public ::testing::TestWithParam<ProjectionCase> {};

TEST_P(PerspectiveFovLH, ScalesMatchHandValues) {
    const ProjectionCase& c = GetParam();
    D3DXMATRIX proj = distinctEntries();
    EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&proj, c.fovY, c.aspect, c.zn, c.zf), &proj);
    EXPECT_TRUE(closeTo(c.xScale, proj._11, 2e-6f)) << proj._11;
    EXPECT_TRUE(closeTo(c.yScale, proj._22, 2e-6f)) << proj._22;
    // w is the view-space depth.
    const D3DXVECTOR3 p(0.3f, -0.7f, 5.0f);
    const Homogeneous clip = transformPoint(p, proj);
    // Exact equality holds because w must be a plain copy of z, with nothing added from x, y or a
    // constant.
    EXPECT_EQ(clip.w, p.z);
    EXPECT_TRUE(closeTo(p.x * c.xScale, clip.x, 2e-6f));
    EXPECT_TRUE(closeTo(p.y * c.yScale, clip.y, 2e-6f));
}

TEST(PerspectiveFovLH, DepthRunsFromNearAtZeroToFarAtW) {
    for (const ProjectionCase& c : kProjectionCases) {
        if (c.zn == 0.0f) continue;  // no near plane: tested on its own below
        SCOPED_TRACE(c.name);
        D3DXMATRIX proj;
        D3DXMatrixPerspectiveFovLH(&proj, c.fovY, c.aspect, c.zn, c.zf);
        // In the first case zn = 1 and zf = 101 give _33 = 1.01 and _43 = -1.01. The near point
        // gets z = 0, and the far point gets 102.01 - 1.01 = 101, equal to its w.
        const Homogeneous nearPoint = transformPoint({1, 2, c.zn}, proj);
        EXPECT_EQ(nearPoint.z, 0.0f);
        const Homogeneous farPoint = transformPoint({-1, 0.5f, c.zf}, proj);
        EXPECT_TRUE(closeTo(farPoint.w, farPoint.z, 4 * FLT_EPSILON))
            << farPoint.z << " vs " << farPoint.w;
        // In between, depth grows with distance and stays inside (0, 1).
        float previous = 0.0f;
        for (int i = 1; i < 16; ++i) {
            // Samples are evenly spaced in distance, but depth is not: halfway through the first
            // case z is 51 and the depth is already 50.5 / 51, about 0.99.
            const float z = c.zn + (c.zf - c.zn) * static_cast<float>(i) / 16.0f;
            const Homogeneous h = transformPoint({0, 0, z}, proj);
            const float depth = h.z / h.w;
            EXPECT_GT(depth, previous) << "z " << z;
            EXPECT_LT(depth, 1.0f) << "z " << z;
            previous = depth;
        }
    }
}

// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, PerspectiveFovLH, ::testing::ValuesIn(kProjectionCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PerspectiveFovLH, NearPlaneAtZeroPutsEveryPointAtDepthOne) {
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 4.0f / 3.0f, 0.0f, 100.0f);
    EXPECT_EQ(proj._33, 1.0f);
    EXPECT_EQ(proj._43, 0.0f);
    EXPECT_EQ(proj._34, 1.0f);
    EXPECT_EQ(proj._44, 0.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-1000.0f, 1000.0f);
    for (int i = 0; i < 100; ++i) {
        const D3DXVECTOR3 p(coord(rng), coord(rng), coord(rng));
        const Homogeneous h = transformPoint(p, proj);
        // Compared without dividing, since the points include some behind the eye. With _33 = 1
        // and _43 = 0, z equals w for any of them.
        EXPECT_EQ(h.z, h.w) << ::testing::PrintToString(p);
    }
    // Any far plane, even none at all.
    for (float zf : {0.0f, 1.0f, 1e30f, kInf}) {
        D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 1.0f, 0.0f, zf);
        EXPECT_EQ(proj._33, 1.0f) << zf;
        EXPECT_EQ(proj._43, 0.0f) << zf;
    }
}

TEST(PerspectiveFovLH, InfiniteFarPlaneIsTheLimit) {
    D3DXMATRIX proj;
    // As zf grows, _33 tends to 1 and _43 to -zn, here -0.5. That gives 0 at the near plane, and
    // at 1e20 the 0.5 is lost to rounding, so the depth is 1.
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 1.0f, 0.5f, kInf);
    ASSERT_TRUE(isFinite(proj));
    EXPECT_EQ(transformPoint({0, 0, 0.5f}, proj).z, 0.0f);
    const Homogeneous far = transformPoint({0, 0, 1e20f}, proj);
    EXPECT_TRUE(closeTo(1.0f, far.z / far.w, FLT_EPSILON));
}

// A minimised window reports a 0 x 0 client area: aspect 0/0, or w/0.
TEST(PerspectiveFovLH, BadAspectOnlyReachesTheXScale) {
    // NaN equals nothing, not even itself, so that row is marked by a flag and its xScale goes
    // unused. The others follow from cot(pi/4) = 1 divided by the aspect: 1/inf = 0 and 1/0 = inf.
    struct {
        float aspect;
        bool nan;
        float xScale;
    } const cases[] = {{kNan, true, 0}, {kInf, false, 0.0f}, {0.0f, false, kInf}};
    for (const auto& c : cases) {
        D3DXMATRIX proj;
        EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 2, c.aspect, 1.0f, 100.0f), &proj);
        if (c.nan) EXPECT_TRUE(std::isnan(proj._11));
        else EXPECT_EQ(proj._11, c.xScale) << c.aspect;
        EXPECT_TRUE(closeTo(1.0f, proj._22, 1e-6f));
        // The depth scale is 100 / (100 - 1), which has no aspect in it and so must survive all
        // three rows.
        EXPECT_TRUE(closeTo(100.0f / 99.0f, proj._33, 1e-6f));
        EXPECT_EQ(proj._34, 1.0f);
    }
}

}  // namespace
