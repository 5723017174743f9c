#include "raster_triangle.h"

#include <algorithm>
#include <utility>

#include "raster_span.h"

namespace raster::detail {

namespace {

// Viewport depth as a plane over the snapped screen positions: Z/w-space
// depth is affine on screen, so no perspective correction is needed.
struct DepthPlane {
    double x0 = 0, y0 = 0, z0 = 0, dzdx = 0, dzdy = 0;

    DepthPlane(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, std::int64_t area2) {
        constexpr double kPx = 1.0 / static_cast<double>(kSubpixelOne);
        x0 = static_cast<double>(a.pos.x) * kPx;
        y0 = static_cast<double>(a.pos.y) * kPx;
        const double bx = static_cast<double>(b.pos.x - a.pos.x) * kPx;
        const double by = static_cast<double>(b.pos.y - a.pos.y) * kPx;
        const double cx = static_cast<double>(c.pos.x - a.pos.x) * kPx;
        const double cy = static_cast<double>(c.pos.y - a.pos.y) * kPx;
        const double area = static_cast<double>(area2) * kPx * kPx;
        z0 = a.z;
        dzdx = ((b.z - a.z) * cy - (c.z - a.z) * by) / area;
        dzdy = ((c.z - a.z) * bx - (b.z - a.z) * cx) / area;
    }
    float At(int px, int py) const {
        return static_cast<float>(z0 + dzdx * (px - x0) + dzdy * (py - y0));
    }
};

// Where a span starting at (x0, y) lands in the colour and depth targets.
template <class Pixel>
struct SpanRows {
    Pixel* color;
    std::uint16_t* depth;  // null without a depth buffer
    SpanRows(const TriangleTarget& t, int x0, int y)
        : color(reinterpret_cast<Pixel*>(t.color + static_cast<std::size_t>(y) * t.colorPitch) + x0),
          depth(t.depth == nullptr
                    ? nullptr
                    : reinterpret_cast<std::uint16_t*>(t.depth + static_cast<std::size_t>(y) * t.depthPitch) + x0) {}
};

int ToChannel(double v) {
    v = v > 0.0 ? v : 0.0;  // also turns NaN into 0
    v = v < 255.0 ? v : 255.0;
    return static_cast<int>(v + 0.5);
}

// The stored part [*s0, *s1) of the span [x0, x1) of row y; false when
// nothing of it is stored.
inline bool Scissored(const Rect& scissor, int x0, int x1, int* s0, int* s1) {
    *s0 = x0 > scissor.left ? x0 : scissor.left;
    *s1 = x1 < scissor.right ? x1 : scissor.right;
    return *s0 < *s1;
}

template <class Pixel>
void FlatRows(const TriangleTarget& t, const CoverageTriangle& cov, const DepthPlane& plane,
              std::uint32_t argb) {
    const Pixel value = static_cast<Pixel>(ToFormat(argb, t.format));
    const float dz = static_cast<float>(plane.dzdx);
    const FlatSpanFn<Pixel> span = ChooseFlatSpan<Pixel>(t.depth != nullptr, t.zFunc, dz == 0.0f);
    for (SpanWalker walk(cov); !walk.Done(); walk.NextRow()) {
        int x0, x1, s0, s1;
        walk.Span(&x0, &x1);
        if (x0 >= x1 || !Scissored(t.scissor, x0, x1, &s0, &s1)) continue;
        const int y = walk.Row();
        // Depth runs from the span's own start, wherever the stored part begins.
        const float z0 = plane.At(x0, y);
        const SpanRows<Pixel> rows(t, s0, y);
        if (s0 == x0 || dz == 0.0f) {
            span(rows.color, s1 - s0, value, z0, dz, rows.depth, t.zWrite);
            continue;
        }
        // A sloped run cut on its left: the definition, from pixel s0 - x0 on.
        const DepthSpan depth{rows.depth, t.zFunc, t.zWrite};
        const int skip = s0 - x0;
        for (int i = 0; i < s1 - s0; ++i) {
            if (depth.pixels != nullptr) {
                const std::uint16_t z = DepthToUnorm16(RunDepth(z0, dz, skip + i));
                if (!DepthPasses(depth.func, z, depth.pixels[i])) continue;
                if (depth.write) depth.pixels[i] = z;
            }
            rows.color[i] = value;
        }
    }
}

// Perspective-correct colour: the edge functions give screen barycentrics,
// weighted by 1/w.
template <class Pixel>
void GouraudRows(const TriangleTarget& t, const CoverageTriangle& cov, const DepthPlane& plane,
                 const ScreenVertex* v[3]) {
    const float dz = static_cast<float>(plane.dzdx);
    for (SpanWalker walk(cov); !walk.Done(); walk.NextRow()) {
        int x0, x1, s0, s1;
        walk.Span(&x0, &x1);
        if (x0 >= x1 || !Scissored(t.scissor, x0, x1, &s0, &s1)) continue;
        const int y = walk.Row();
        const SpanRows<Pixel> rows(t, x0, y);
        Pixel* row = rows.color;
        std::uint16_t* depthRow = rows.depth;
        const float z0 = plane.At(x0, y);
        std::int64_t weight[3];
        // Exact integers: the same weights as stepping from x0.
        for (int k = 0; k < 3; ++k) weight[k] = cov.edge[k].At(s0, y);
        for (int i = s0 - x0; i < s1 - x0; ++i) {
            if (i > s0 - x0)
                for (int k = 0; k < 3; ++k) weight[k] += cov.edge[k].a;
            if (depthRow != nullptr) {
                const std::uint16_t z = DepthToUnorm16(RunDepth(z0, dz, i));
                if (!DepthPasses(t.zFunc, z, depthRow[i])) continue;
                if (t.zWrite) depthRow[i] = z;
            }
            const double w0 = static_cast<double>(weight[0]), w1 = static_cast<double>(weight[1]),
                         w2 = static_cast<double>(weight[2]);
            const double q = w0 * v[0]->q + w1 * v[1]->q + w2 * v[2]->q;
            int ch[4];
            for (int k = 0; k < 4; ++k)
                ch[k] = ToChannel((w0 * v[0]->colorQ[k] + w1 * v[1]->colorQ[k] + w2 * v[2]->colorQ[k]) / q);
            row[i] = static_cast<Pixel>(ToFormat(PackArgb(ch[0], ch[1], ch[2], ch[3]), t.format));
        }
    }
}

// Clockwise vertices for the coverage, or false when the triangle is
// degenerate or culled.
bool Oriented(const TriangleTarget& t, const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2,
              const ScreenVertex* v[3], std::int64_t* area2) {
    *area2 = SignedArea2(v0.pos, v1.pos, v2.pos);
    if (*area2 == 0) return false;
    // Positive area is clockwise as seen on the y-down screen.
    if (*area2 > 0 && t.cull == Cull::Clockwise) return false;
    if (*area2 < 0 && t.cull == Cull::CounterClockwise) return false;
    v[0] = &v0;
    v[1] = &v1;
    v[2] = &v2;
    if (*area2 < 0) {
        std::swap(v[1], v[2]);
        *area2 = -*area2;
    }
    return true;
}

}  // namespace

void DrawScreenTriangle(const TriangleTarget& t, const ScreenVertex& v0, const ScreenVertex& v1,
                        const ScreenVertex& v2, const std::uint32_t* flatArgb) {
    const ScreenVertex* v[3];
    std::int64_t area2 = 0;
    if (!Oriented(t, v0, v1, v2, v, &area2)) return;
    // Rows outside the scissor are not walked; the walker's steps are exact,
    // so it finds the same spans from any first row.
    const Rect rows{t.clip.left, std::max(t.clip.top, t.scissor.top), t.clip.right, std::min(t.clip.bottom, t.scissor.bottom)};
    const CoverageTriangle cov = SetupCoverage(v[0]->pos, v[1]->pos, v[2]->pos, rows);
    if (cov.bounds.Empty()) return;
    const DepthPlane plane(*v[0], *v[1], *v[2], area2);
    // A uniform buffer stays uniform only under a flat plane at its own value.
    DepthSummary* summary = t.depthSummary;
    if (t.depth != nullptr && t.zWrite && summary != nullptr && summary->uniform &&
        !(plane.dzdx == 0.0 && plane.dzdy == 0.0 && DepthToUnorm16(plane.At(0, 0)) == summary->value)) {
        summary->uniform = false;
    }
    const bool wide = BytesPerPixel(t.format) == 4;
    if (flatArgb != nullptr) {
        if (wide)
            FlatRows<std::uint32_t>(t, cov, plane, *flatArgb);
        else
            FlatRows<std::uint16_t>(t, cov, plane, *flatArgb);
    } else {
        if (wide)
            GouraudRows<std::uint32_t>(t, cov, plane, v);
        else
            GouraudRows<std::uint16_t>(t, cov, plane, v);
    }
}

Rect ScreenTriangleBounds(const TriangleTarget& t, const ScreenVertex& v0, const ScreenVertex& v1,
                               const ScreenVertex& v2) {
    const ScreenVertex* v[3];
    std::int64_t area2 = 0;
    if (!Oriented(t, v0, v1, v2, v, &area2)) return Rect{};
    return SetupCoverage(v[0]->pos, v[1]->pos, v[2]->pos, t.clip).bounds;
}

}  // namespace raster::detail
