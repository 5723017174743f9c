#include "frame_record.h"

#include <cstring>

namespace d3d9sw {
namespace {

// How many initialisers an aggregate takes: one per base and per field.
struct AnyInit {
    template <class T>
    operator T() const;  // only ever named in unevaluated checks
};
template <class T, class... Inits>
constexpr std::size_t InitialiserCount() {
    if constexpr (requires { T{Inits{}..., AnyInit{}}; }) return InitialiserCount<T, Inits..., AnyInit>();
    else return sizeof...(Inits);
}
// Draws compare by their DrawState; a field added to DrawCall itself would
// escape that comparison and leave stale pixels.
static_assert(InitialiserCount<raster::DrawCall>() == 2, "DrawCall is its DrawState and `vertices` alone");

const raster::DrawState& StateOf(const DrawOp& op) { return op.call; }

bool Same(const DrawOp& a, const DrawOp& b) {
    if (!(StateOf(a) == StateOf(b)) || a.byteCount != b.byteCount) return false;
    if (a.bytes->version == b.bytes->version && a.firstByte == b.firstByte) return true;
    // A lock that wrote the same bytes again (or only read) changes nothing.
    return std::memcmp(a.call.vertices, b.call.vertices, a.byteCount) == 0;
}

bool Same(const FrameOp& a, const FrameOp& b) {
    if (a.index() != b.index()) return false;
    if (const auto* clear = std::get_if<ClearOp>(&a)) return *clear == std::get<ClearOp>(b);
    return Same(std::get<DrawOp>(a), std::get<DrawOp>(b));
}

raster::Rect Footprint(const FrameOp& op, const raster::ColorTarget& color, const raster::DepthTarget& depth) {
    if (const auto* clear = std::get_if<ClearOp>(&op)) {
        if (clear->whole) return raster::Rect{0, 0, color.width, color.height};
        raster::Rect d;
        for (const raster::Rect& r : clear->rects) d = raster::Join(d, r);
        return d;
    }
    const DrawOp& draw = std::get<DrawOp>(op);
    if (!draw.boundsKnown) {
        draw.bounds = raster::DrawBounds(draw.call, color, depth);
        draw.boundsKnown = true;
    }
    return draw.bounds;
}

}  // namespace

void FrameRecord::Reset(bool hasDepth, std::size_t keptOps) {
    // A pooled record lives as long as the device: past `keptOps` it gives
    // its room back instead of keeping a busy frame's peak for good.
    if (ops_.capacity() > keptOps) std::vector<FrameOp>().swap(ops_);
    ops_.clear();
    colorCleared_ = false;
    depthSettled_ = !hasDepth;
    depthTainted_ = false;
    depthTouched_ = false;
}

void FrameRecord::Add(ClearOp op) {
    // What a clear does not write is not part of it, so equal clears compare equal.
    if ((op.flags & D3DCLEAR_TARGET) == 0) op.color = 0;
    if ((op.flags & D3DCLEAR_ZBUFFER) == 0) op.z = 0;
    if ((op.flags & D3DCLEAR_TARGET) != 0 && op.whole) colorCleared_ = true;
    if ((op.flags & D3DCLEAR_ZBUFFER) != 0) {
        depthTouched_ = true;
        if (op.whole) depthSettled_ = true;
        else if (!depthSettled_) depthTainted_ = true;
    }
    ops_.emplace_back(std::move(op));
}

void FrameRecord::Add(DrawOp op) {
    if (op.call.states.zEnable) {  // set only when there is a depth buffer
        depthTouched_ = true;
        if (!depthSettled_) depthTainted_ = true;
    }
    ops_.emplace_back(std::move(op));
}

raster::Rect Difference(const FrameRecord& a, const FrameRecord& b, const raster::ColorTarget& color,
                  const raster::DepthTarget& depth) {
    // At a pixel reached by none of the ops that differ, both frames run the
    // same ops in the same order, from the same cleared start.
    const std::vector<FrameOp>& x = a.ops();
    const std::vector<FrameOp>& y = b.ops();
    const std::size_t common = std::min(x.size(), y.size());
    raster::Rect d;
    for (std::size_t i = 0; i < common; ++i) {
        if (Same(x[i], y[i])) continue;
        d = raster::Join(d, raster::Join(Footprint(x[i], color, depth), Footprint(y[i], color, depth)));
    }
    for (std::size_t i = common; i < x.size(); ++i) d = raster::Join(d, Footprint(x[i], color, depth));
    for (std::size_t i = common; i < y.size(); ++i) d = raster::Join(d, Footprint(y[i], color, depth));
    d = raster::Intersect(d, raster::Rect{0, 0, color.width, color.height});
    return d.Empty() ? raster::Rect{} : d;
}

void Execute(const FrameOp& op, const raster::ColorTarget& color, const raster::DepthTarget& depth,
             const raster::Rect* scissor) {
    if (const auto* draw = std::get_if<DrawOp>(&op)) {
        raster::Draw(draw->call, color, depth, scissor);
        return;
    }
    const ClearOp& clear = std::get<ClearOp>(op);
    auto fill = [&](const raster::Rect* list, int n) {
        if ((clear.flags & D3DCLEAR_TARGET) != 0) raster::ClearColor(color, clear.color, list, n);
        if ((clear.flags & D3DCLEAR_ZBUFFER) != 0) raster::ClearDepth(depth, clear.z, list, n);
    };
    if (clear.whole) {
        if (scissor == nullptr) fill(nullptr, 0);
        else fill(scissor, 1);
        return;
    }
    // A batch at a time, each rectangle cut to the scissor.
    constexpr int kBatch = 16;
    raster::Rect batch[kBatch];
    int n = 0;
    for (const raster::Rect& r : clear.rects) {
        raster::Rect cut = r;
        if (scissor != nullptr) {
            cut = raster::Intersect(r, *scissor);
            if (cut.Empty()) continue;
        }
        batch[n++] = cut;
        if (n == kBatch) {
            fill(batch, n);
            n = 0;
        }
    }
    if (n > 0) fill(batch, n);
}

void Execute(const FrameRecord& record, const raster::ColorTarget& color, const raster::DepthTarget& depth,
             const raster::Rect* scissor) {
    for (const FrameOp& op : record.ops()) Execute(op, color, depth, scissor);
}

}  // namespace d3d9sw
