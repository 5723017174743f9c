#include "frame_cache.h"

#include <algorithm>
#include <memory>
#include <new>

namespace d3d9sw {

std::shared_ptr<FrameRecord> FrameCache::NewRecord(bool hasDepth) {
    // The buffers, the window and the last frame hold a few records at most.
    constexpr std::size_t kKept = 8;
    for (std::shared_ptr<FrameRecord>& kept : pool_) {
        if (kept.use_count() == 1) {
            kept->Reset(hasDepth, KeptOps());
            return kept;
        }
    }
    // ReleaseUnused has emptied every one nobody holds.
    auto record = std::make_shared<FrameRecord>(hasDepth);
    if (pool_.size() < kKept) pool_.push_back(record);
    return record;
}

void FrameCache::Run(const std::shared_ptr<const FrameRecord>& record, const FrameTargets& targets) {
    // A frame that builds on the last one needs the buffers to hold it, even
    // when hiding skipped it.
    if (!record->FromScratch() && skippedHidden_ && latest_ != nullptr && latest_->FromScratch()) {
        Execute(latest_, targets);
    }
    Execute(record, targets);
    latest_ = record;
}

void FrameCache::Skip(const std::shared_ptr<const FrameRecord>& record, const FrameTargets& targets) {
    // Its depth may be tested by a later frame that does not clear it.
    if (!record->LeavesDepth()) Execute(record, targets);
    else skippedHidden_ = true;
    latest_ = record;
    WindowLost();  // the window gets all of the next frame it can show
}

void FrameCache::Execute(const std::shared_ptr<const FrameRecord>& record, const FrameTargets& targets) {
    const raster::ColorTarget& color = targets.color;
    const raster::DepthTarget& depth = targets.depth;
    skippedHidden_ = false;
    ranNothing_ = false;
    if (!record->FromScratch()) {
        if (depthOwed_ != nullptr) MakeOwedDepth(targets);
        depthWritten_ = depthWritten_ || !record->LeavesDepth();
        // It builds on what the buffers hold, as an eager device's frame does.
        d3d9sw::Execute(*record, color, depth, nullptr);
        backHolds_.reset();
        if (!record->LeavesDepth()) depthHolds_.reset();
        return;
    }
    const raster::Rect whole{0, 0, color.width, color.height};
    auto since = [&](const std::shared_ptr<const FrameRecord>& held) {
        return held == nullptr ? whole : Difference(*held, *record, color, depth);
    };
    raster::Rect damage = since(backHolds_);
    // A frame from scratch clears depth before it tests it: with the depth
    // only owed, nothing outside the colour's damage is read.
    const bool owed = depthOwed_ != nullptr;
    if (!record->LeavesDepth() && !owed) damage = raster::Join(damage, since(depthHolds_));
    ranNothing_ = damage.Empty();
    if (!damage.Empty()) d3d9sw::Execute(*record, color, depth, damage == whole ? nullptr : &damage);
    depthWritten_ = depthWritten_ || (!damage.Empty() && !record->LeavesDepth());
    backHolds_ = record;
    if (record->LeavesDepth()) return;
    if (owed && damage != whole) {
        depthOwed_ = record;  // exact inside the damage only
    } else {
        depthOwed_.reset();
        depthHolds_ = record;
    }
}

void FrameCache::DepthGivenBack() {
    if (depthHolds_ != nullptr) depthOwed_ = std::move(depthHolds_);
    depthHolds_.reset();
    ranNothing_ = false;
    depthWritten_ = false;
}

void FrameCache::MakeOwedDepth(const FrameTargets& targets) {
    const std::shared_ptr<const FrameRecord> owed = std::move(depthOwed_);
    depthOwed_.reset();
    raster::ColorTarget scratch = targets.color;
    const std::size_t bytes = scratch.pitchBytes * static_cast<std::size_t>(scratch.height);
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[bytes]);
    if (pixels != nullptr) {
        scratch.pixels = pixels.get();
        d3d9sw::Execute(*owed, scratch, targets.depth, nullptr);
        depthHolds_ = owed;
        depthWritten_ = true;
    } else if (backHolds_ == owed) {
        // No room for a scratch buffer: the colour buffer already holds this
        // frame, and running it whole again leaves it as it is.
        d3d9sw::Execute(*owed, targets.color, targets.depth, nullptr);
        depthHolds_ = owed;
        depthWritten_ = true;
    }
}

win32::FrameDamage FrameCache::Send(HWND window, bool windowShowsLastPresent,
                                    const std::shared_ptr<const FrameRecord>& record, const FrameTargets& targets) {
    win32::FrameDamage damage;
    // Another device may have presented to the window since.
    if (windowHolds_ != nullptr && windowHoldsFor_ == window && record->FromScratch() && windowShowsLastPresent) {
        const raster::Rect d = Difference(*windowHolds_, *record, targets.color, targets.depth);
        damage.known = true;
        if (!d.Empty()) {
            damage.rectCount = 1;
            SetRect(&damage.rects[0], d.left, d.top, d.right, d.bottom);
        }
    }
    windowHeldBefore_ = std::move(windowHolds_);
    windowHeldBeforeFor_ = windowHoldsFor_;
    WindowLost();
    if (record->FromScratch()) {
        windowHolds_ = record;  // once the backend has it
        windowHoldsFor_ = window;
    }
    return damage;
}

void FrameCache::Unsend() {
    windowHolds_ = std::move(windowHeldBefore_);
    windowHoldsFor_ = windowHeldBeforeFor_;
    windowHeldBeforeFor_ = nullptr;
}

void FrameCache::SendEnded() {
    windowHeldBefore_.reset();
    windowHeldBeforeFor_ = nullptr;
}

void FrameCache::WindowLost() {
    windowHolds_.reset();
    windowHoldsFor_ = nullptr;
}

void FrameCache::BackSwappedWithSpare() { std::swap(backHolds_, spareHolds_); }

void FrameCache::BackMadeFresh() {
    spareHolds_ = std::move(backHolds_);
    backHolds_.reset();  // zeroed, from no frame
}

void FrameCache::SpareDropped() { spareHolds_.reset(); }

void FrameCache::Forget() {
    backHolds_.reset();
    spareHolds_.reset();
    depthHolds_.reset();
    depthOwed_.reset();
    ranNothing_ = false;
    depthWritten_ = true;  // new buffers: not known to be given back
    WindowLost();
    SendEnded();
    latest_.reset();
    skippedHidden_ = false;
}

void FrameCache::ReleaseUnused(bool hasDepth) {
    // Their vertex bytes go back to the buffers, which reuse them.
    const std::size_t keep = KeptOps();
    for (std::shared_ptr<FrameRecord>& kept : pool_) {
        if (kept.use_count() == 1 && (!kept->empty() || kept->opCapacity() > keep)) kept->Reset(hasDepth, keep);
    }
}

std::size_t FrameCache::KeptOps() const {
    // Room for four times the last frame's ops (at least 1024): a program
    // that always draws many keeps its room, a busy frame among idle ones
    // gives it back.
    constexpr std::size_t kLeast = 1024;
    return std::max(kLeast, 4 * (latest_ != nullptr ? latest_->ops().size() : 0));
}

KeptRecords FrameCache::Kept() const {
    KeptRecords kept;
    kept.pooled = pool_.size();
    for (const std::shared_ptr<FrameRecord>& record : pool_) kept.opCapacity += record->opCapacity();
    return kept;
}

}  // namespace d3d9sw
