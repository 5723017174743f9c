// The vertex the tests draw with: a position and a diffuse colour, 16
// bytes, the vertex format XYZ | DIFFUSE (0x042), as the program's own
// square is made of.
#pragma once

#include <cstdint>

namespace testsupport {

struct Vertex {
    float x, y, z;
    std::uint32_t color;  // 0xAARRGGBB
};
static_assert(sizeof(Vertex) == 16, "one vertex is 16 bytes");

inline constexpr std::uint32_t kVertexFvf = 0x042;  // D3DFVF_XYZ | D3DFVF_DIFFUSE

}  // namespace testsupport
