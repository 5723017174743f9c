#include "frame_record.h"

#include <cstring>

namespace d3d9sw {
namespace {

bool SameBits(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

bool SameRect(const raster::ClearRect& a, const raster::ClearRect& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

bool Same(const ClearOp& a, const ClearOp& b) {
    if (a.flags != b.flags || a.whole != b.whole || a.rects.size() != b.rects.size()) return false;
    if ((a.flags & D3DCLEAR_TARGET) != 0 && a.color != b.color) return false;
    if ((a.flags & D3DCLEAR_ZBUFFER) != 0 && !SameBits(&a.z, &b.z, sizeof a.z)) return false;
    for (std::size_t i = 0; i < a.rects.size(); ++i)
        if (!SameRect(a.rects[i], b.rects[i])) return false;
    return true;
}

// Field by field: the structs have padding, and equal bits are what matter
// (a NaN equals itself here, -0 and +0 differ: both only ever cost damage).
bool Same(const raster::DrawCall& a, const raster::DrawCall& b) {
    const raster::Viewport& va = a.viewport;
    const raster::Viewport& vb = b.viewport;
    const raster::RenderStates& sa = a.states;
    const raster::RenderStates& sb = b.states;
    return SameBits(a.world.m, b.world.m, sizeof a.world.m) && SameBits(a.view.m, b.view.m, sizeof a.view.m) &&
           SameBits(a.projection.m, b.projection.m, sizeof a.projection.m) && va.x == vb.x && va.y == vb.y &&
           va.width == vb.width && va.height == vb.height && SameBits(&va.minZ, &vb.minZ, sizeof va.minZ) &&
           SameBits(&va.maxZ, &vb.maxZ, sizeof va.maxZ) && sa.zEnable == sb.zEnable && sa.zWrite == sb.zWrite &&
           sa.zFunc == sb.zFunc && sa.cull == sb.cull && sa.lighting == sb.lighting && sa.ambient == sb.ambient &&
           a.layout.stride == b.layout.stride && a.layout.positionOffset == b.layout.positionOffset &&
           a.layout.diffuseOffset == b.layout.diffuseOffset && a.vertexCount == b.vertexCount &&
           a.primitive == b.primitive && a.primitiveCount == b.primitiveCount;
}

bool Same(const DrawOp& a, const DrawOp& b) {
    if (!Same(a.call, b.call) || a.byteCount != b.byteCount) return false;
    if (a.bytes->version == b.bytes->version && a.firstByte == b.firstByte) return true;
    // A lock that wrote the same bytes again (or only read) changes nothing.
    return SameBits(a.call.vertices, b.call.vertices, a.byteCount);
}

bool Same(const FrameOp& a, const FrameOp& b) {
    if (a.index() != b.index()) return false;
    if (const auto* clear = std::get_if<ClearOp>(&a)) return Same(*clear, std::get<ClearOp>(b));
    return Same(std::get<DrawOp>(a), std::get<DrawOp>(b));
}

Damage Footprint(const FrameOp& op, const raster::ColorTarget& color, const raster::DepthTarget& depth) {
    if (const auto* clear = std::get_if<ClearOp>(&op)) {
        if (clear->whole) return Damage{0, 0, color.width, color.height};
        Damage d{0, 0, 0, 0};
        for (const raster::ClearRect& r : clear->rects) d = Join(d, r);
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

bool IsEmpty(const Damage& d) { return d.x1 >= d.x2 || d.y1 >= d.y2; }

Damage Join(const Damage& a, const Damage& b) {
    if (IsEmpty(a)) return IsEmpty(b) ? Damage{0, 0, 0, 0} : b;
    if (IsEmpty(b)) return a;
    return Damage{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

Damage Difference(const FrameRecord& a, const FrameRecord& b, const raster::ColorTarget& color,
                  const raster::DepthTarget& depth) {
    // At a pixel reached by none of the ops that differ, both frames run the
    // same ops in the same order, from the same cleared start.
    const std::vector<FrameOp>& x = a.ops();
    const std::vector<FrameOp>& y = b.ops();
    const std::size_t common = std::min(x.size(), y.size());
    Damage d{0, 0, 0, 0};
    for (std::size_t i = 0; i < common; ++i) {
        if (Same(x[i], y[i])) continue;
        d = Join(d, Join(Footprint(x[i], color, depth), Footprint(y[i], color, depth)));
    }
    for (std::size_t i = common; i < x.size(); ++i) d = Join(d, Footprint(x[i], color, depth));
    for (std::size_t i = common; i < y.size(); ++i) d = Join(d, Footprint(y[i], color, depth));
    d.x1 = std::max(d.x1, 0);
    d.y1 = std::max(d.y1, 0);
    d.x2 = std::min(d.x2, color.width);
    d.y2 = std::min(d.y2, color.height);
    return IsEmpty(d) ? Damage{0, 0, 0, 0} : d;
}

void Execute(const FrameOp& op, const raster::ColorTarget& color, const raster::DepthTarget& depth,
             const Damage* scissor) {
    if (const auto* draw = std::get_if<DrawOp>(&op)) {
        raster::Draw(draw->call, color, depth, scissor);
        return;
    }
    const ClearOp& clear = std::get<ClearOp>(op);
    auto fill = [&](const raster::ClearRect* list, int n) {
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
    raster::ClearRect batch[kBatch];
    int n = 0;
    for (const raster::ClearRect& r : clear.rects) {
        raster::ClearRect cut = r;
        if (scissor != nullptr) {
            cut = raster::ClearRect{std::max(r.x1, scissor->x1), std::max(r.y1, scissor->y1),
                                    std::min(r.x2, scissor->x2), std::min(r.y2, scissor->y2)};
            if (IsEmpty(cut)) continue;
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
             const Damage* scissor) {
    for (const FrameOp& op : record.ops()) Execute(op, color, depth, scissor);
}

}  // namespace d3d9sw
