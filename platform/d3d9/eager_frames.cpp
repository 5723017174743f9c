// The eager side of the seam: every clear and draw runs at once, into the
// buffers the device hands over, and every frame is sent whole. It keeps
// nothing, so the buffers' fate is no concern of its.
#include "frame_runner.h"

namespace d3d9sw {
namespace {

class EagerFrames final : public FrameRunner {
public:
    void Clear(ClearOp op, const FrameTargets& targets) override {
        Execute(FrameOp{std::move(op)}, targets.color, targets.depth, nullptr);
    }

    HRESULT Draw(const raster::DrawCall& call, VertexBuffer& vb, UINT first, UINT /*count*/,
                 const FrameTargets& targets) override {
        raster::DrawCall now = call;
        now.vertices = vb.bytes() + first;
        raster::Draw(now, targets.color, targets.depth);
        return D3D_OK;
    }

    bool EndFrame(const FrameTargets&, const PresentTarget&, win32::FrameDamage* damage) override {
        *damage = win32::FrameDamage{};  // unknown: show it all
        return true;
    }
    void EndFailedFrame(const FrameTargets&) override {}
    void FrameShown() override {}
    void FrameRefused() override {}
    void FrameHeld() override {}
    void BackSwappedWithSpare() override {}
    void BackMadeFresh() override {}
    void SpareDropped() override {}
    void BuffersMadeAnew(bool) override {}
    KeptRecords Kept() const override { return {}; }
};

}  // namespace

std::unique_ptr<FrameRunner> MakeEagerFrames() { return std::make_unique<EagerFrames>(); }

}  // namespace d3d9sw
