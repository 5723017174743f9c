// The deferred side of the seam: clears and draws are kept in the frame's
// record, with each draw's vertex bytes as they were at the call, and run
// at Present through the frame cache.
#include "frame_cache.h"
#include "frame_runner.h"

namespace d3d9sw {
namespace {

// A null pending_ means nothing was recorded since the last present. Ending a frame or remaking
// the buffers empties it, so ops never leak into the next record.
class DeferredFrames final : public FrameRunner {
public:
    void Clear(ClearOp op, const FrameTargets&) override { Pending().Add(std::move(op)); }

    HRESULT Draw(const raster::DrawCall& call, VertexBuffer& vb, UINT first, UINT count,
                 const FrameTargets&) override {
        DrawOp op;
        op.bytes = vb.Snapshot(first, count);
        // Checked before anything is added, so a draw that runs out of memory leaves the record as
        // it was.
        if (op.bytes == nullptr) return E_OUTOFMEMORY;
        op.firstByte = first;
        op.byteCount = count;
        op.call = call;
        // The snapshot may begin before the bytes asked for: with first 96 and a snapshot offset
        // of 64, the vertices begin 32 bytes into it.
        op.call.vertices = op.bytes->bytes + (first - op.bytes->offset);
        Pending().Add(std::move(op));
        return D3D_OK;
    }

    bool EndFrame(const FrameTargets& targets, const PresentTarget& to, win32::FrameDamage* damage) override {
        std::shared_ptr<const FrameRecord> record = TakePending();
        if (!to.backendKeepsFrames && record->FromScratch() && !to.display->NativeWindowVisible(to.window)) {
            // Nothing to see: the frame is only remembered.
            cache_.Skip(record, targets);
            // The device delivers nothing after a false return, so none of the Frame... calls
            // below follows and the clean-up has to happen here.
            cache_.ReleaseUnused(hasDepth_);
            return false;
        }
        cache_.Run(record, targets);
        *damage = cache_.Send(to.window, to.windowShowsLastPresent, record, targets);
        // The send stays open until the device answers with FrameShown, FrameRefused or FrameHeld.
        return true;
    }

    void EndFailedFrame(const FrameTargets& targets) override {
        if (pending_ == nullptr) return;
        cache_.Run(TakePending(), targets);
        cache_.ReleaseUnused(hasDepth_);
    }

    void FrameShown() override {
        cache_.SendEnded();
        cache_.ReleaseUnused(hasDepth_);
    }
    void FrameRefused() override {
        cache_.SendEnded();
        cache_.WindowLost();
    }
    // The window did not take this frame, so the send is undone rather than ended as in
    // FrameShown.
    void FrameHeld() override {
        cache_.Unsend();
        cache_.ReleaseUnused(hasDepth_);
    }

    void BackSwappedWithSpare() override { cache_.BackSwappedWithSpare(); }
    void BackMadeFresh() override { cache_.BackMadeFresh(); }
    void SpareDropped() override { cache_.SpareDropped(); }
    // Ops recorded for the old buffers are dropped unrun. hasDepth_ has to be current before the
    // next record is made from it.
    void BuffersMadeAnew(bool hasDepth) override {
        hasDepth_ = hasDepth;
        pending_.reset();
        cache_.Forget();
    }

    bool DepthIdle() const override { return cache_.DepthIdle(); }
    void DepthGivenBack() override { cache_.DepthGivenBack(); }
    bool BackIdle() const override { return cache_.BackIdle(); }
    void BackGivenBack() override { cache_.BackGivenBack(); }
    bool BackPartial() const override { return cache_.BackPartial(); }
    void CompleteBack(const FrameTargets& targets) override { cache_.CompleteBack(targets); }

    KeptRecords Kept() const override { return cache_.Kept(); }

private:
    FrameRecord& Pending() {
        if (pending_ == nullptr) pending_ = cache_.NewRecord(hasDepth_);
        return *pending_;
    }
    // The frame since the last present (an empty one when nothing was called).
    std::shared_ptr<const FrameRecord> TakePending() {
        std::shared_ptr<const FrameRecord> record = pending_ != nullptr ? std::move(pending_) : cache_.NewRecord(hasDepth_);
        // Leaves pending_ null whichever branch ran, so the next op starts a new record.
        pending_.reset();
        return record;
    }

    FrameCache cache_;
    std::shared_ptr<FrameRecord> pending_;
    bool hasDepth_ = false;
};

}  // namespace

std::unique_ptr<FrameRunner> MakeDeferredFrames() { return std::make_unique<DeferredFrames>(); }

}  // namespace d3d9sw
