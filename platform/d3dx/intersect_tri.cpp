// Ray / triangle intersection for picking.
#include <d3dx9.h>

#include <cfloat>
#include <cmath>

namespace {

struct Vec {
    double x, y, z;
};

Vec toVec(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }
Vec sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool isFinite(const D3DXVECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Signed volume spanned by the ray direction and the edge a -> b, the
// vertices taken relative to the ray origin. Swapping a and b negates it
// exactly, so two triangles sharing an edge see the same value with opposite
// signs and a ray through the edge cannot slip between them.
double edgeSide(const Vec& dir, const Vec& a, const Vec& b) { return dot(dir, cross(a, b)); }

// Below this sine of the angle between ray and plane the ray counts as
// parallel: the distance would be mostly rounding.
constexpr double kParallelSine = 1e-7;

}  // namespace

// The Moller-Trumbore system solved by Cramer's rule, with each barycentric
// numerator taken from its own edge (edgeSide) for watertight shared edges.
// All in double: float input cannot overflow there. Non-finite input, a
// degenerate triangle, a parallel ray and a hit whose distance is past float
// range all miss.
BOOL D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                      const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir, float* u, float* v,
                      float* dist) {
    if (!p0 || !p1 || !p2 || !rayPos || !rayDir) return FALSE;
    if (!isFinite(*p0) || !isFinite(*p1) || !isFinite(*p2) || !isFinite(*rayPos) ||
        !isFinite(*rayDir))
        return FALSE;

    const Vec origin = toVec(*rayPos);
    const Vec dir = toVec(*rayDir);
    const Vec a = sub(toVec(*p0), origin);
    const Vec b = sub(toVec(*p1), origin);
    const Vec c = sub(toVec(*p2), origin);

    const Vec normal = cross(sub(toVec(*p1), toVec(*p0)), sub(toVec(*p2), toVec(*p0)));
    const double facing = dot(normal, dir);
    if (!(facing * facing > kParallelSine * kParallelSine * dot(normal, normal) * dot(dir, dir)))
        return FALSE;

    const double w0 = edgeSide(dir, b, c);  // weight of p0, unnormalised
    const double w1 = edgeSide(dir, c, a);  // of p1
    const double w2 = edgeSide(dir, a, b);  // of p2
    // Inclusive on both faces: edge and vertex hits count.
    const bool inside = (w0 >= 0 && w1 >= 0 && w2 >= 0) || (w0 <= 0 && w1 <= 0 && w2 <= 0);
    const double sum = w0 + w1 + w2;
    if (!inside || sum == 0.0) return FALSE;

    const double t = dot(normal, a) / facing;
    if (!(t >= 0.0 && t <= FLT_MAX)) return FALSE;

    if (u) *u = static_cast<float>(w1 / sum);
    if (v) *v = static_cast<float>(w2 / sum);
    if (dist) *dist = static_cast<float>(t);
    return TRUE;
}
