#include "raster_clip.h"

#include <algorithm>

namespace raster::detail {

namespace {

constexpr int kEyePlane = 0;

// Always from the inside vertex towards the outside one, so two triangles
// sharing an edge get bit-identical new vertices on it. The convex form
// s * a + t * b keeps z == w when both ends have it (depth exactly 1) and,
// for positive ends, gives a positive result. s is not 1 - t: next to the
// eye plane s is tiny, and only computed directly does it keep the new
// vertex on the edge's line of sight instead of collapsing onto the eye.
ClipVertex Intersect(const ClipVertex& in, const ClipVertex& out, double dIn, double dOut) {
    const double span = dIn - dOut;  // dIn >= 0 > dOut
    const double t = dIn / span, s = -dOut / span;
    ClipVertex v{};
    v.x = s * in.x + t * out.x;
    v.y = s * in.y + t * out.y;
    v.z = s * in.z + t * out.z;
    v.w = s * in.w + t * out.w;
    for (int k = 0; k < 4; ++k) v.color[k] = s * in.color[k] + t * out.color[k];
    return v;
}

}  // namespace

ClipVolume MakeClipVolume(const Viewport& vp, const Rect& clip) {
    const double width = vp.width, height = vp.height;
    // Screen X = vp.x + (1 + x/w) * width/2, so X >= g  <=>  x - (2(g - vp.x)/width - 1) w >= 0.
    const double left = 2.0 * (clip.left - kGuardBandPx - vp.x) / width - 1.0;
    const double right = 2.0 * (clip.right + kGuardBandPx - vp.x) / width - 1.0;
    // Screen Y = vp.y + (1 - y/w) * height/2: y is flipped.
    const double top = 1.0 - 2.0 * (clip.top - kGuardBandPx - vp.y) / height;
    const double bottom = 1.0 - 2.0 * (clip.bottom + kGuardBandPx - vp.y) / height;
    ClipVolume v;
    v.planes[kEyePlane] = {0, 0, 0, 1, -kMinW};
    v.planes[1] = {0, 0, 1, 0, 0};   // z >= 0
    v.planes[2] = {0, 0, -1, 1, 0};  // z <= w, exact: w - z is 0 when they are equal
    v.planes[3] = {1, 0, 0, -left, 0};
    v.planes[4] = {-1, 0, 0, right, 0};
    v.planes[5] = {0, -1, 0, top, 0};
    v.planes[6] = {0, 1, 0, -bottom, 0};
    return v;
}

int ClipTriangle(const ClipVolume& volume, const ClipVertex in[3], ClipVertex out[kMaxClippedVertices]) {
    unsigned outside[3] = {0, 0, 0};
    for (int p = 0; p < kClipPlaneCount; ++p)
        for (int i = 0; i < 3; ++i)
            if (!(volume.planes[p].Distance(in[i]) >= 0)) outside[i] |= 1u << p;
    if ((outside[0] & outside[1] & outside[2]) != 0) return 0;
    std::copy(in, in + 3, out);
    const unsigned crossing = outside[0] | outside[1] | outside[2];
    if (crossing == 0) return 3;

    ClipVertex scratch[kMaxClippedVertices];
    ClipVertex* src = out;
    ClipVertex* dst = scratch;
    int count = 3;
    for (int p = 0; p < kClipPlaneCount; ++p) {
        if ((crossing & (1u << p)) == 0) continue;
        const ClipPlane& plane = volume.planes[p];
        int n = 0;
        double dPrev = plane.Distance(src[count - 1]);
        for (int i = 0; i < count; ++i) {
            const ClipVertex& prev = src[i == 0 ? count - 1 : i - 1];
            const ClipVertex& cur = src[i];
            const double dCur = plane.Distance(cur);
            const bool inPrev = dPrev >= 0, inCur = dCur >= 0;
            if (inPrev != inCur) {
                if (n == kMaxClippedVertices) return 0;  // only reachable through rounding noise
                dst[n] = inPrev ? Intersect(prev, cur, dPrev, dCur) : Intersect(cur, prev, dCur, dPrev);
                if (p == kEyePlane) dst[n].w = std::max(dst[n].w, kMinW);  // cancellation near w = 0
                ++n;
            }
            if (inCur) {
                if (n == kMaxClippedVertices) return 0;
                dst[n++] = cur;
            }
            dPrev = dCur;
        }
        if (n < 3) return 0;
        std::swap(src, dst);
        count = n;
    }
    if (src != out) std::copy(src, src + count, out);
    return count;
}

}  // namespace raster::detail
