// Draw: vertex fetch and transform, lighting, primitive assembly, clipping
// and the viewport mapping, down to screen-space triangles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster.h"
#include "raster_clip.h"
#include "raster_triangle.h"

namespace raster {

namespace {

using namespace detail;

struct Mat4 {
    double m[4][4];
};

Mat4 ToDouble(const Matrix& a) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[i][j];
    return r;
}

Mat4 Multiply(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

// A vertex after transform and lighting.
struct LitVertex {
    ClipVertex clip;
    std::uint32_t argb;
};

class Pipeline {
  public:
    // With `bounds` set, triangles are measured into it instead of drawn.
    Pipeline(const DrawCall& call, const TriangleTarget& target, const Rect& clip, Rect* bounds = nullptr)
        : call_(call), target_(target), volume_(MakeClipVolume(call.viewport, clip)), bounds_(bounds) {
        // Premultiplied once. With a projection whose third and fourth columns
        // are equal (near plane at 0) the product's are too, so z and w come
        // out of the same arithmetic and stay exactly equal: depth 1.0, not
        // something a rounding step beyond the far plane.
        transform_ = Multiply(Multiply(ToDouble(call.world), ToDouble(call.view)), ToDouble(call.projection));
        minZ_ = Sanitized(call.viewport.minZ);
        maxZ_ = Sanitized(call.viewport.maxZ);
    }

    LitVertex Fetch(std::uint32_t index) const {
        const std::uint8_t* v = call_.vertices + static_cast<std::size_t>(index) * call_.layout.stride;
        float p[3];
        std::memcpy(p, v + call_.layout.positionOffset, sizeof p);
        const auto& m = transform_.m;
        LitVertex out{};
        ClipVertex& c = out.clip;
        const double x = p[0], y = p[1], z = p[2];
        c.x = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
        c.y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
        c.z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
        c.w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
        const bool hasDiffuse = call_.layout.diffuseOffset >= 0;
        std::uint32_t diffuse = 0xFFFFFFFFu;
        if (hasDiffuse) std::memcpy(&diffuse, v + call_.layout.diffuseOffset, sizeof diffuse);
        // Lit with no lights and an all-zero material: emissive + ambient x
        // material ambient is black; alpha is the diffuse material's, taken
        // from the vertex colour when there is one, else the material's 0.
        out.argb = call_.states.lighting ? (hasDiffuse ? diffuse & 0xFF000000u : 0u) : diffuse;
        for (int k = 0; k < 4; ++k) c.color[k] = Channel(out.argb, k);
        return out;
    }

    void Triangle(const LitVertex& a, const LitVertex& b, const LitVertex& c) const {
        const ClipVertex in[3] = {a.clip, b.clip, c.clip};
        for (const ClipVertex& v : in)
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.w)) return;
        ClipVertex polygon[kMaxClippedVertices];
        const int n = ClipTriangle(volume_, in, polygon);
        if (n < 3) return;
        ScreenVertex screen[kMaxClippedVertices];
        for (int i = 0; i < n; ++i) screen[i] = ToScreen(polygon[i]);
        const bool flat = a.argb == b.argb && a.argb == c.argb;
        for (int i = 1; i + 1 < n; ++i) {
            if (bounds_ != nullptr)
                *bounds_ = Join(*bounds_, ScreenTriangleBounds(target_, screen[0], screen[i], screen[i + 1]));
            else
                DrawScreenTriangle(target_, screen[0], screen[i], screen[i + 1], flat ? &a.argb : nullptr);
        }
    }

  private:
    static double Sanitized(float z) { return z > 0.0f ? (z < 1.0f ? z : 1.0) : 0.0; }

    // Clipping leaves w >= kMinW and x, y inside the guard band; the clamps
    // only absorb rounding at the band's edge (and would map a NaN to the
    // low end rather than into an undefined conversion).
    static std::int64_t Snap(double px) {
        px = px > kMinVertexPx ? px : kMinVertexPx;
        px = px < kMaxVertexPx ? px : kMaxVertexPx;
        return static_cast<std::int64_t>(std::floor(px * static_cast<double>(kSubpixelOne) + 0.5));
    }

    ScreenVertex ToScreen(const ClipVertex& c) const {
        const Viewport& vp = call_.viewport;
        ScreenVertex s{};
        s.pos.x = Snap(vp.x + (1.0 + c.x / c.w) * (vp.width * 0.5));
        s.pos.y = Snap(vp.y + (1.0 - c.y / c.w) * (vp.height * 0.5));
        const double z = minZ_ + (c.z / c.w) * (maxZ_ - minZ_);
        s.z = std::clamp(z, 0.0, 1.0);
        s.q = 1.0 / c.w;
        for (int k = 0; k < 4; ++k) s.colorQ[k] = c.color[k] * s.q;
        return s;
    }

    const DrawCall& call_;
    const TriangleTarget& target_;
    ClipVolume volume_;
    Mat4 transform_;
    double minZ_ = 0, maxZ_ = 1;
    Rect* bounds_;
};

bool UsableLayout(const VertexLayout& l) {
    return l.stride >= 12 && l.positionOffset <= l.stride - 12 &&
           (l.diffuseOffset < 0 || static_cast<std::uint32_t>(l.diffuseOffset) <= l.stride - 4);
}

// The viewport within both targets (and the fixed-point range).
Rect ClipRect(const Viewport& vp, const ColorTarget& color, const DepthTarget* depth) {
    std::int64_t x1 = std::min<std::int64_t>(color.width, kMaxTargetSide);
    std::int64_t y1 = std::min<std::int64_t>(color.height, kMaxTargetSide);
    if (depth != nullptr) {
        x1 = std::min<std::int64_t>(x1, depth->width);
        y1 = std::min<std::int64_t>(y1, depth->height);
    }
    x1 = std::min<std::int64_t>(x1, std::int64_t{vp.x} + vp.width);
    y1 = std::min<std::int64_t>(y1, std::int64_t{vp.y} + vp.height);
    const std::int64_t x0 = std::min<std::int64_t>(vp.x, x1), y0 = std::min<std::int64_t>(vp.y, y1);
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
}

// Runs every triangle of the call through `pipeline`.
void ForEachTriangle(const DrawCall& call, const Pipeline& pipeline) {
    // Only triangles whose vertices all lie below vertexCount.
    const std::uint64_t vertices = call.vertexCount;
    if (call.primitive == Primitive::TriangleList) {
        const std::uint64_t count = std::min<std::uint64_t>(call.primitiveCount, vertices / 3);
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto first = static_cast<std::uint32_t>(3 * i);
            pipeline.Triangle(pipeline.Fetch(first), pipeline.Fetch(first + 1), pipeline.Fetch(first + 2));
        }
        return;
    }
    if (vertices < 3) return;
    const std::uint64_t count = std::min<std::uint64_t>(call.primitiveCount, vertices - 2);
    LitVertex ring[3];  // vertex j of the strip sits at j % 3
    if (count > 0) {
        ring[0] = pipeline.Fetch(0);
        ring[1] = pipeline.Fetch(1);
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        ring[(i + 2) % 3] = pipeline.Fetch(static_cast<std::uint32_t>(i + 2));
        const LitVertex& a = ring[i % 3];
        const LitVertex& b = ring[(i + 1) % 3];
        const LitVertex& c = ring[(i + 2) % 3];
        // Odd triangles of a strip run the other way round: (i+1, i, i+2).
        if (i % 2 == 0)
            pipeline.Triangle(a, b, c);
        else
            pipeline.Triangle(b, a, c);
    }
}

// The target of a call, or false when it draws nothing at all.
bool Prepare(const DrawCall& call, const ColorTarget& color, const DepthTarget& depth, TriangleTarget* target) {
    if (!UsableColor(color) || call.vertices == nullptr || !UsableLayout(call.layout)) return false;
    if (call.viewport.width == 0 || call.viewport.height == 0) return false;
    if (call.primitive != Primitive::TriangleList && call.primitive != Primitive::TriangleStrip) return false;
    const bool depthTest = call.states.zEnable && depth.pixels != nullptr;
    if (depthTest && !UsableDepth(depth)) return false;
    const Rect clip = ClipRect(call.viewport, color, depthTest ? &depth : nullptr);
    if (clip.Empty()) return false;

    target->color = color.pixels;
    target->colorPitch = color.pitchBytes;
    target->format = color.format;
    if (depthTest) {
        target->depth = reinterpret_cast<std::uint8_t*>(depth.pixels);
        target->depthPitch = depth.pitchBytes;
        target->depthSummary = depth.summary;
    }
    target->zFunc = call.states.zFunc;
    target->zWrite = call.states.zWrite;
    target->cull = call.states.cull;
    target->clip = clip;
    target->scissor = clip;
    return true;
}

}  // namespace

void Draw(const DrawCall& call, const ColorTarget& color, const DepthTarget& depth, const Rect* scissor) {
    TriangleTarget target;
    if (!Prepare(call, color, depth, &target)) return;
    if (scissor != nullptr) {
        target.scissor = Intersect(target.scissor, *scissor);
        if (target.scissor.Empty()) return;
    }
    ForEachTriangle(call, Pipeline(call, target, target.clip));
}

Rect DrawBounds(const DrawCall& call, const ColorTarget& color, const DepthTarget& depth) {
    TriangleTarget target;
    Rect bounds;
    if (Prepare(call, color, depth, &target)) ForEachTriangle(call, Pipeline(call, target, target.clip, &bounds));
    return bounds.Empty() ? Rect{} : bounds;
}

}  // namespace raster
