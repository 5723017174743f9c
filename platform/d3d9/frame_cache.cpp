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
    ranNothing_ = false;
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
        // It builds on what the buffers hold, as an eager device's frame
        // does: first they hold all of what they owe.
        MakeOwed(backOwed_ != nullptr, depthOwed_ != nullptr, targets);
        colorWritten_ = true;
        depthWritten_ = depthWritten_ || !record->LeavesDepth();
        d3d9sw::Execute(*record, color, depth, nullptr);
        backHolds_.reset();
        if (!record->LeavesDepth()) depthHolds_.reset();
        return;
    }
    const raster::Rect whole{0, 0, color.width, color.height};
    auto since = [&](const std::shared_ptr<const FrameRecord>& held) {
        return held == nullptr ? whole : Difference(*held, *record, color, depth);
    };
    // A frame from scratch clears depth before it tests it: with the depth
    // only owed, nothing outside the colour's damage is read.
    const bool backOwed = backOwed_ != nullptr;
    const bool depthOwed = depthOwed_ != nullptr;
    raster::Rect damage = since(backOwed ? backOwed_ : backHolds_);
    if (!record->LeavesDepth() && !depthOwed) damage = raster::Join(damage, since(depthHolds_));
    ranNothing_ = damage.Empty();
    if (!damage.Empty()) d3d9sw::Execute(*record, color, depth, damage == whole ? nullptr : &damage);
    colorWritten_ = colorWritten_ || !damage.Empty();
    depthWritten_ = depthWritten_ || (!damage.Empty() && !record->LeavesDepth());
    if (backOwed && damage != whole) {
        backOwed_ = record;  // exact inside the damage only
        exactRect_ = damage;
    } else {
        backOwed_.reset();
        backHolds_ = record;
    }
    if (record->LeavesDepth()) return;
    if (depthOwed && damage != whole) {
        depthOwed_ = record;
    } else {
        depthOwed_.reset();
        depthHolds_ = record;
    }
}

void FrameCache::DepthGivenBack() {
    if (depthHolds_ != nullptr) depthOwed_ = std::move(depthHolds_);
    depthHolds_.reset();
    depthWritten_ = false;
}

void FrameCache::BackGivenBack() {
    if (backHolds_ != nullptr) backOwed_ = std::move(backHolds_);
    backHolds_.reset();
    exactRect_ = raster::Rect{};
    colorWritten_ = false;
}

void FrameCache::CompleteBack(const FrameTargets& targets) { MakeOwed(backOwed_ != nullptr, false, targets); }

void FrameCache::MakeOwed(bool back, bool depth, const FrameTargets& targets) {
    if (!back && !depth) return;
    // Owed frames are from scratch: run whole, each leaves the buffers it
    // owes exactly as it left them, whatever they held. Where one buffer
    // does not owe that frame, a scratch one takes its place.
    if (back && depth && backOwed_ == depthOwed_) {
        d3d9sw::Execute(*backOwed_, targets.color, targets.depth, nullptr);
    } else {
        if (back && !RunInto(*backOwed_, targets, /*intoColor=*/true)) return;
        if (depth && !RunInto(*depthOwed_, targets, /*intoColor=*/false)) return;
    }
    if (back) {
        backHolds_ = std::move(backOwed_);
        backOwed_.reset();
        colorWritten_ = true;
    }
    if (depth) {
        depthHolds_ = std::move(depthOwed_);
        depthOwed_.reset();
        depthWritten_ = true;
    }
}

bool FrameCache::RunInto(const FrameRecord& record, const FrameTargets& targets, bool intoColor) {
    raster::ColorTarget color = targets.color;
    raster::DepthTarget depth = targets.depth;
    std::unique_ptr<std::uint8_t[]> scratch;
    if (intoColor && depth.pixels != nullptr) {
        scratch.reset(new (std::nothrow) std::uint8_t[depth.pitchBytes * static_cast<std::size_t>(depth.height)]);
        if (scratch == nullptr) return false;
        depth.pixels = reinterpret_cast<std::uint16_t*>(scratch.get());
        depth.summary = nullptr;
    } else if (!intoColor) {
        scratch.reset(new (std::nothrow) std::uint8_t[color.pitchBytes * static_cast<std::size_t>(color.height)]);
        if (scratch == nullptr) return false;
        color.pixels = scratch.get();
    }
    d3d9sw::Execute(record, color, depth, nullptr);
    return true;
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
        // The back buffer given back is exact only where this frame ran.
        if (backOwed_ != nullptr && !d.Empty() && raster::Join(d, exactRect_) != exactRect_) CompleteBack(targets);
    }
    if (!damage.known) CompleteBack(targets);  // the window gets it all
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
    backOwed_.reset();
    ranNothing_ = false;
    colorWritten_ = depthWritten_ = true;  // new buffers: not known to be given back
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
