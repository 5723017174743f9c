// FVF decoding: the codes the pipeline draws and their vertex layouts.
#include <gtest/gtest.h>

#include "raster.h"

namespace {

struct FvfCase {
    std::uint32_t fvf;
    bool accepted;
    std::uint32_t stride;
    int diffuseOffset;
};

// Position 12 bytes, normal 12, diffuse 4, specular 4, in that order.
const FvfCase kFvfCases[] = {
    {0x002, true, 12, -1},       // XYZ
    {0x042, true, 16, 12},       // XYZ | DIFFUSE
    {0x012, true, 24, -1},       // XYZ | NORMAL
    {0x052, true, 28, 24},       // XYZ | NORMAL | DIFFUSE
    {0x082, true, 16, -1},       // XYZ | SPECULAR
    {0x0C2, true, 20, 12},       // XYZ | DIFFUSE | SPECULAR
    {0x0D2, true, 32, 24},       // XYZ | NORMAL | DIFFUSE | SPECULAR
    {0x000, false, 0, 0},        // no position
    {0x004, false, 0, 0},        // XYZRHW: pre-transformed
    {0x044, false, 0, 0},        // XYZRHW | DIFFUSE
    {0x006, false, 0, 0},        // XYZB1: blend weights
    {0x4002, false, 0, 0},       // XYZW
    {0x022, false, 0, 0},        // XYZ | PSIZE
    {0x142, false, 0, 0},        // XYZ | DIFFUSE | TEX1
    {0x8042, false, 0, 0},       // LASTBETA_D3DCOLOR
    {0xFFFFFFFFu, false, 0, 0},  // everything
};

void PrintTo(const FvfCase& c, std::ostream* os) {
    *os << "fvf 0x" << std::hex << c.fvf << std::dec << (c.accepted ? ", stride " : ", refused");
    if (c.accepted) *os << c.stride << ", diffuse at " << c.diffuseOffset;
}

class DecodeFvf : public testing::TestWithParam<FvfCase> {};

TEST_P(DecodeFvf, GivesTheLayoutOrRefuses) {
    const FvfCase& fc = GetParam();
    raster::VertexLayout layout;
    layout.stride = 777;
    ASSERT_EQ(raster::DecodeFvf(fc.fvf, &layout), fc.accepted);
    if (!fc.accepted) {
        EXPECT_EQ(layout.stride, 777u);  // left as it was
        return;
    }
    EXPECT_EQ(layout.stride, fc.stride);
    EXPECT_EQ(layout.positionOffset, 0u);
    EXPECT_EQ(layout.diffuseOffset, fc.diffuseOffset);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeFvf, testing::ValuesIn(kFvfCases));

TEST(DecodeFvfNullLayout, Refuses) { EXPECT_FALSE(raster::DecodeFvf(0x042, nullptr)); }

}  // namespace
