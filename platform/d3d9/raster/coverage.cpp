/*
 * Finds the pixels a fixed-point triangle covers, using integers only. SetupCoverage builds three
 * edge functions and a pixel box, and SpanWalker turns them into left and right limits per row.
 * Horizontal edges cannot limit a column, so they narrow the box's rows instead.
 */
#include <algorithm>

#include "raster_coverage.h"

namespace raster::detail {

namespace {

std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {  // d > 0
    std::int64_t q = n / d;
    // Division truncates towards zero: -7 / 2 gives -3 with remainder -1, corrected to -4.
    if (n % d < 0) --q;
    return q;
}

}  // namespace

CoverageTriangle SetupCoverage(FixedPoint v0, FixedPoint v1, FixedPoint v2, const Rect& clip) {
    CoverageTriangle t;
    // edge[i] lies opposite vertex i.
    t.edge[0] = MakeEdge(v1, v2);
    t.edge[1] = MakeEdge(v2, v0);
    t.edge[2] = MakeEdge(v0, v1);
    const std::int64_t minX = std::min({v0.x, v1.x, v2.x}), maxX = std::max({v0.x, v1.x, v2.x});
    const std::int64_t minY = std::min({v0.y, v1.y, v2.y}), maxY = std::max({v0.y, v1.y, v2.y});
    std::int64_t y0 = std::max<std::int64_t>(clip.top, CeilToPixel(minY));
    std::int64_t y1 = std::min<std::int64_t>(clip.bottom, FloorToPixel(maxY) + 1);
    for (const EdgeFunction& e : t.edge) {
        if (e.a != 0) continue;
        // b*py + c >= minInside: a range of rows (b != 0 for a real edge).
        if (e.b > 0)
            y0 = std::max(y0, -FloorDiv(e.c - e.minInside, e.b));
        else
            y1 = std::min(y1, FloorDiv(e.c - e.minInside, -e.b) + 1);
    }
    t.bounds.left = static_cast<int>(std::max<std::int64_t>(clip.left, CeilToPixel(minX)));
    t.bounds.right = static_cast<int>(std::min<std::int64_t>(clip.right, FloorToPixel(maxX) + 1));
    // With no rows left, top equals bottom instead of passing it.
    t.bounds.top = static_cast<int>(std::min(y0, y1));
    t.bounds.bottom = static_cast<int>(y1);
    return t;
}

// Keeps k / d as q + r / d with r and dr both in 0..d-1, so adding a step carries at most one into
// q.
void SpanWalker::Stepper::Init(std::int64_t k, std::int64_t dk, std::int64_t divisor) {
    d = divisor;
    q = FloorDiv(k, d);
    r = k - q * d;
    dq = FloorDiv(dk, d);
    dr = dk - dq * d;
}

SpanWalker::SpanWalker(const CoverageTriangle& t)
    : row_(t.bounds.top), y1_(t.bounds.bottom), x0_(t.bounds.left), x1_(t.bounds.right) {
    // Far outside any clip rect, and far from overflowing when compared.
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    // Slots no edge fills keep these values and so never limit a span.
    left_[0].q = left_[1].q = -kFar;
    right_[0].q = right_[1].q = kFar;
    int lefts = 0, rights = 0;
    for (const EdgeFunction& e : t.edge) {
        const std::int64_t atColumn0 = e.b * row_ + e.c;  // E(0, row)
        if (e.a > 0 && lefts < 2)  // a*x + E(0) >= m  <=>  x >= ceil((m - E(0)) / a)
            left_[lefts++].Init(e.minInside - atColumn0, -e.b, e.a);
        else if (e.a < 0 && rights < 2)  // x <= floor((E(0) - m) / -a)
            right_[rights++].Init(atColumn0 - e.minInside, e.b, -e.a);
    }
}

}  // namespace raster::detail
