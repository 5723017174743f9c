// What one frame asked of the device, kept so it can be drawn later, drawn
// again only where it differs from another frame, or not drawn at all.
//
// Every pixel's colour and depth at the end of a frame are the result of the
// clears and draws that touch that pixel, in order (nothing in the pipeline
// reads a neighbour, and draws never read the colour they overwrite). So two
// frames that start from scratch give the same pixel wherever the clears and
// draws that differ between them do not reach: the damage.
#pragma once

#include "vertex_buffer.h"

#include <d3d9.h>
#include <raster.h>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace d3d9sw {

struct ClearOp {
    DWORD flags = 0;     // D3DCLEAR_TARGET and/or D3DCLEAR_ZBUFFER
    D3DCOLOR color = 0;  // 0 in a record unless the colour is cleared
    float z = 0;         // 0 in a record unless depth is cleared
    bool whole = false;               // the whole target, as one fill
    std::vector<raster::Rect> rects;  // otherwise: these, inside the target
    // z lies in [0, 1], so plain float equality is exact: -0 and +0 clear
    // to the same depth.
    friend bool operator==(const ClearOp&, const ClearOp&) = default;
};

struct DrawOp {
    raster::DrawCall call;                     // call.vertices points into `bytes`
    std::shared_ptr<const VertexBytes> bytes;  // as they were at the call
    std::size_t firstByte = 0;                 // the range the draw reads
    std::size_t byteCount = 0;
    // Where it draws, worked out when first needed.
    mutable bool boundsKnown = false;
    mutable raster::Rect bounds;
};

using FrameOp = std::variant<ClearOp, DrawOp>;

// Clears and draws from one Present to the next, in call order.
class FrameRecord {
public:
    explicit FrameRecord(bool hasDepth) : depthSettled_(!hasDepth) {}
    // Empty again, keeping the memory for up to `keptOps` ops.
    void Reset(bool hasDepth, std::size_t keptOps);

    void Add(ClearOp op);
    void Add(DrawOp op);
    const std::vector<FrameOp>& ops() const { return ops_; }
    bool empty() const { return ops_.empty(); }
    std::size_t opCapacity() const { return ops_.capacity(); }

    // True when the frame's colour and depth follow from the record alone,
    // whatever the buffers held before: it clears all of the colour, and
    // touches depth only after clearing all of it.
    bool FromScratch() const { return colorCleared_ && !depthTainted_; }
    // True when the frame leaves the depth buffer as it found it.
    bool LeavesDepth() const { return !depthTouched_; }

private:
    std::vector<FrameOp> ops_;
    bool colorCleared_ = false;
    bool depthSettled_;         // a whole depth clear came first (or there is no depth)
    bool depthTainted_ = false;  // depth was used or written before that
    bool depthTouched_ = false;
};

// A rectangle outside which frames `a` and `b`, both FromScratch, end with
// the same colour and depth at every pixel. Empty when they are the same.
// `color` and `depth` give the targets' sizes for working out where draws land.
raster::Rect Difference(const FrameRecord& a, const FrameRecord& b, const raster::ColorTarget& color,
                  const raster::DepthTarget& depth);

// Runs the record's clears and draws, all of them or (with `scissor`) only
// the pixels inside it.
void Execute(const FrameRecord& record, const raster::ColorTarget& color, const raster::DepthTarget& depth,
             const raster::Rect* scissor);
void Execute(const FrameOp& op, const raster::ColorTarget& color, const raster::DepthTarget& depth,
             const raster::Rect* scissor);

}  // namespace d3d9sw
