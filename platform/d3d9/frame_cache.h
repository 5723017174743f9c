// What the deferred device knows of its buffers and its window: the frame
// record whose result each buffer holds, what the window was last sent, the
// last frame presented, and a pool of records to reuse. With it a frame is
// run only where the buffers differ from it, and the window is sent only
// where its picture differs.
//
// A frame skipped while the window was hidden is remembered, not run; the
// next frame that builds on it (one that is not from scratch) has it run
// first. That catch-up lives in Run alone, for every path that runs a frame.
#pragma once

#include "frame_runner.h"
#include "frame_record.h"

#include <win32_backend.h>

#include <memory>
#include <vector>

namespace d3d9sw {

class FrameCache {
public:
    // An empty record for the next frame, reusing one nobody holds any more.
    std::shared_ptr<FrameRecord> NewRecord(bool hasDepth);
    // Runs `record` into the back buffer (after a skipped frame it builds
    // on), only where the buffers differ from it, and notes what they hold.
    void Run(const std::shared_ptr<const FrameRecord>& record, const FrameTargets& targets);
    // Ends a frame from scratch that nobody will see: only remembered, unless
    // it writes depth a later frame may test without clearing.
    void Skip(const std::shared_ptr<const FrameRecord>& record, const FrameTargets& targets);
    // Where `window` (which still shows this device's last present, or not)
    // differs from `record`, just run; notes that the window is being sent it.
    win32::FrameDamage Send(HWND window, bool windowShowsLastPresent, const std::shared_ptr<const FrameRecord>& record,
                            const FrameTargets& targets);
    // The window was not sent the frame after all: it shows what it showed
    // before the last Send.
    void Unsend();
    // Or it was sent (or refused): nothing of the last Send is to be undone.
    void SendEnded();
    // The window holds no frame the cache knows of.
    void WindowLost();

    // True when the last frame run changed nothing in the buffers and frames
    // have written the buffer since its memory was last given back: the
    // moment to give it back.
    bool DepthIdle() const { return ranNothing_ && depthWritten_; }
    bool BackIdle() const { return ranNothing_ && colorWritten_ && (backHolds_ != nullptr || backOwed_ != nullptr); }
    // The buffer's memory was given back (it reads as zeros now) and it owes
    // the frame it held. A frame from scratch clears depth before it tests
    // it, so it runs only where it differs from the frame owed; the first
    // that builds on the buffers gets all they owe made again first, and so
    // does a window that is to be sent more than the frame ran.
    void DepthGivenBack();
    void BackGivenBack();
    // True when the back buffer holds the frame only where it ran.
    bool BackPartial() const { return backOwed_ != nullptr; }
    // Makes all of the back buffer hold its frame.
    void CompleteBack(const FrameTargets& targets);

    void BackSwappedWithSpare();
    void BackMadeFresh();
    void SpareDropped();
    void Forget();

    // Empties the pooled records nobody holds, so their vertex bytes go back
    // to the buffers, and gives back room a busy frame left behind.
    void ReleaseUnused(bool hasDepth);
    KeptRecords Kept() const;

private:
    void Execute(const std::shared_ptr<const FrameRecord>& record, const FrameTargets& targets);
    // How many ops a pooled record may keep room for.
    std::size_t KeptOps() const;

    // The frame whose result each buffer holds; null: unknown.
    // Runs the frames the back buffer and the depth buffer owe again, so
    // each holds its frame everywhere.
    void MakeOwed(bool back, bool depth, const FrameTargets& targets);
    // Runs `record` whole for one of the two buffers, a scratch one standing
    // in for the other; false when there is no room for it.
    static bool RunInto(const FrameRecord& record, const FrameTargets& targets, bool intoColor);

    std::shared_ptr<const FrameRecord> backHolds_, spareHolds_, depthHolds_;
    // Since the depth buffer's memory was given back: the frame whose depth
    // it holds where it was last drawn, and owes everywhere else.
    std::shared_ptr<const FrameRecord> depthOwed_, backOwed_;
    raster::Rect exactRect_{};   // where the back buffer holds backOwed_
    bool ranNothing_ = false;    // the last frame run found the buffers already holding it
    bool depthWritten_ = false;  // since the depth buffer's memory was last given back
    bool colorWritten_ = false;  // since the back buffer's
    std::shared_ptr<const FrameRecord> windowHolds_;  // what the window was last sent
    HWND windowHoldsFor_ = nullptr;
    std::shared_ptr<const FrameRecord> windowHeldBefore_;  // windowHolds_ before the last Send
    HWND windowHeldBeforeFor_ = nullptr;
    std::shared_ptr<const FrameRecord> latest_;  // the last frame presented
    bool skippedHidden_ = false;                 // latest_ was not run
    std::vector<std::shared_ptr<FrameRecord>> pool_;
};

}  // namespace d3d9sw
