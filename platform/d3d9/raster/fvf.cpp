// FVF codes the pipeline can draw: untransformed positions with an
// optional normal, diffuse and specular colour, in that order in memory.
#include "raster.h"

namespace raster {

namespace {

// Documented FVF bit values.
constexpr std::uint32_t kXyz = 0x002;
constexpr std::uint32_t kPositionMask = 0x400E;
constexpr std::uint32_t kNormal = 0x010;
constexpr std::uint32_t kDiffuse = 0x040;
constexpr std::uint32_t kSpecular = 0x080;

}  // namespace

bool DecodeFvf(std::uint32_t fvf, VertexLayout* layout) {
    if (layout == nullptr) return false;
    if ((fvf & kPositionMask) != kXyz) return false;
    if ((fvf & ~(kXyz | kNormal | kDiffuse | kSpecular)) != 0) return false;  // tex coords, psize...
    VertexLayout out;
    out.positionOffset = 0;
    std::uint32_t offset = 12;
    if (fvf & kNormal) offset += 12;
    if (fvf & kDiffuse) {
        out.diffuseOffset = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & kSpecular) offset += 4;
    out.stride = offset;
    *layout = out;
    return true;
}

}  // namespace raster
