// The software device's drawing core: clears, and the fixed-function
// pipeline from untransformed vertices to pixels. The device (device.cpp)
// validates every call and hands this module plain data; nothing here
// returns an error, and no input (NaN, infinities, huge values, degenerate
// triangles) makes it write outside the targets it is given.
//
// Conventions, as Direct3D 9 has them:
//   - positions are row vectors: clip = (x, y, z, 1) x world x view x proj;
//   - clip volume -w <= x <= w, -w <= y <= w, 0 <= z <= w;
//   - screen X = vp.X + (1 + x/w) * vp.Width / 2,
//            Y = vp.Y + (1 - y/w) * vp.Height / 2,
//            Z = vp.MinZ + (z/w) * (vp.MaxZ - vp.MinZ);
//   - pixel (px, py) is sampled at its centre, the integer point (px, py);
//   - vertices snap to 8 fractional bits; top-left fill rule;
//   - depth is 16-bit unsigned, value = round(Z * 65535).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace raster {

// The one pixel rectangle of the rasterizer and the device above it (clear
// rectangles, scissors, clip rectangles, bounds, damage): half-open, as a
// RECT is, so it holds columns left .. right - 1 and rows top .. bottom - 1.
// Clears and draws clamp it to their target.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return left >= right || top >= bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The smallest rectangle holding both; an empty one adds nothing, and two
// empty ones give {0, 0, 0, 0}.
inline Rect Join(const Rect& a, const Rect& b) {
    if (a.Empty()) return b.Empty() ? Rect{} : b;
    if (b.Empty()) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The pixels in both (empty, not necessarily {0, 0, 0, 0}, when none are).
inline Rect Intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

enum class ColorFormat { X8R8G8B8, A8R8G8B8, R5G6B5 };

struct ColorTarget {
    std::uint8_t* pixels = nullptr;  // first row
    int width = 0;
    int height = 0;
    std::size_t pitchBytes = 0;
    ColorFormat format = ColorFormat::X8R8G8B8;
};

// What the owner of a depth buffer knows of it as a whole: when `uniform` is
// set, every pixel holds `value`. A clear to the value already there then
// writes nothing, as a GPU's fast clear does; the scene's depth stays 1.0 all
// the time, so its per-frame depth clear costs nothing.
struct DepthSummary {
    bool uniform = false;
    std::uint16_t value = 0;
};

struct DepthTarget {
    std::uint16_t* pixels = nullptr;  // null when the device has no depth buffer
    int width = 0;
    int height = 0;
    std::size_t pitchBytes = 0;
    // Kept true by clears and draws that leave the buffer uniform, cleared by
    // any that may not. Null: nobody keeps track.
    DepthSummary* summary = nullptr;
};

// Equality of the plain data below is what lets the device tell whether a
// recorded draw changed: two draws with equal DrawStates and equal vertex
// bytes write the same pixels. The float parts compare by their bits (a NaN
// equals itself, -0 and +0 differ: both only ever cost a redraw), everything
// else is defaulted, so a field added later is compared without a word.
struct Matrix {
    float m[4][4];  // row-major, row vectors on the left
    friend bool operator==(const Matrix& a, const Matrix& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }
};
static_assert(sizeof(Matrix) == sizeof(float[4][4]), "a Matrix is its 16 floats, all compared");

struct Viewport {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
    // Every byte, floats as bits; the assert below keeps it free of padding.
    friend bool operator==(const Viewport& a, const Viewport& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};
static_assert(sizeof(Viewport) == 4 * sizeof(std::uint32_t) + 2 * sizeof(float),
              "Viewport compares by its bytes: count a new field here, and leave no padding");

enum class Cull { None, Clockwise, CounterClockwise };  // which winding is dropped
enum class Compare { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class Primitive { TriangleList, TriangleStrip };

struct RenderStates {
    bool zEnable = true;
    bool zWrite = true;
    Compare zFunc = Compare::LessEqual;
    Cull cull = Cull::CounterClockwise;
    bool lighting = true;
    std::uint32_t ambient = 0;  // D3DCOLOR
    friend bool operator==(const RenderStates&, const RenderStates&) = default;
};

// Vertex layout decoded from an FVF code.
struct VertexLayout {
    std::uint32_t stride = 0;          // bytes from one vertex to the next
    std::uint32_t positionOffset = 0;  // three floats
    int diffuseOffset = -1;            // a D3DCOLOR, or -1: white
    friend bool operator==(const VertexLayout&, const VertexLayout&) = default;
};

// Layout of the FVF codes the pipeline draws (XYZ with optional NORMAL,
// DIFFUSE and SPECULAR); false for any other code.
bool DecodeFvf(std::uint32_t fvf, VertexLayout* layout);

// Everything a draw depends on but its vertex bytes.
struct DrawState {
    Matrix world;
    Matrix view;
    Matrix projection;
    Viewport viewport;
    RenderStates states;
    VertexLayout layout;
    std::uint32_t vertexCount = 0;  // vertices readable from DrawCall::vertices
    Primitive primitive = Primitive::TriangleList;
    std::uint32_t primitiveCount = 0;
    friend bool operator==(const DrawState&, const DrawState&) = default;
};

// A draw: its state, and where its first vertex is. New state belongs in
// DrawState, where equality sees it; frame_record.cpp asserts DrawCall has
// no field of its own but `vertices`.
struct DrawCall : DrawState {
    const std::uint8_t* vertices = nullptr;
};


// Draws `call.primitiveCount` triangles. The device has checked that every
// vertex they use lies within `vertexCount`; the pipeline still never reads
// past it. The viewport is intersected with the targets.
//
// With a `scissor` only pixels inside it are written, and each of them gets
// the very colour and depth an unscissored draw gives it: clipping,
// coverage, spans and depth are all worked out from the viewport, and the
// scissor only decides which of the results are stored. So a frame can be
// drawn again in pieces, and each piece matches the whole.
void Draw(const DrawCall& call, const ColorTarget& color, const DepthTarget& depth,
          const Rect* scissor = nullptr);

// A rectangle holding every pixel Draw would write for this call (a bounding
// box per triangle after clipping and culling, joined); {0, 0, 0, 0} when
// it writes none. Reads the targets' sizes only, never their pixels.
Rect DrawBounds(const DrawCall& call, const ColorTarget& color, const DepthTarget& depth);

// Fills the target (or the part inside `rects`, when count > 0) with a
// D3DCOLOR, converted to the target's format.
void ClearColor(const ColorTarget& color, std::uint32_t argb, const Rect* rects, int count);
// z is clamped to [0, 1] (NaN clears to 0).
void ClearDepth(const DepthTarget& depth, float z, const Rect* rects, int count);

}  // namespace raster
