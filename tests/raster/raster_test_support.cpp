/*
 * Builds the targets, cameras and draw calls that the rasterizer tests share, and computes
 * expected coverage in double precision without calling the rasterizer's drawing code. A canvas
 * lays its pixels between guard bytes and row padding, all preset to one byte value, so a test
 * draws first and then asks whether that value survived. Cameras are built from an eye and a
 * target, then serve both sides: their matrices, narrowed to float, go into the draw call, while
 * the ray test uses the same axes and scales directly. Draw calls keep a pointer to the caller's
 * vertices, which must outlive the draw.
 */
#include "raster_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rastertest {

namespace {

constexpr std::uint8_t kGuard = 0xA5;

// Bytes per pixel; every format except R5G6B5 counts as 4.
int Bpp(raster::ColorFormat f) { return f == raster::ColorFormat::R5G6B5 ? 2 : 4; }

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero-length vector divides by zero and yields NaN, so callers must pass a direction with some
// length.
Vec3 Normalize(Vec3 a) {
    const double l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// The stores hold 64-bit words to keep the buffers aligned; these views give byte access to them.
std::uint8_t* Bytes(std::vector<std::uint64_t>& v) { return reinterpret_cast<std::uint8_t*>(v.data()); }
const std::uint8_t* Bytes(const std::vector<std::uint64_t>& v) {
    return reinterpret_cast<const std::uint8_t*>(v.data());
}

// Checks three zones: the lead-in, everything after the last row, and the tail of each row from
// rowBytes to pitch. A row of 12 four-byte pixels with 3 of padding has a pitch of 60, so bytes 48
// to 59 are checked.
bool GuardBytesIntact(const std::uint8_t* base, std::size_t size, std::size_t guard, std::size_t pitch,
                      std::size_t rowBytes, int rows) {
    const std::size_t end = guard + pitch * rows;
    for (std::size_t i = 0; i < guard; ++i)
        if (base[i] != kGuard) return false;
    for (std::size_t i = end; i < size; ++i)
        if (base[i] != kGuard) return false;
    for (int y = 0; y < rows; ++y)
        for (std::size_t i = rowBytes; i < pitch; ++i)
            if (base[guard + y * pitch + i] != kGuard) return false;
    return true;
}

}  // namespace

Canvas::Canvas(int width, int height, raster::ColorFormat format, bool withDepth, int padPixels) {
    const std::size_t bpp = static_cast<std::size_t>(Bpp(format));
    color.width = width;
    color.height = height;
    color.format = format;
    color.pitchBytes = (static_cast<std::size_t>(width) + padPixels) * bpp;
    // Adding 7 rounds up to whole words. A 2x1 R5G6B5 canvas with 3 pixels of padding needs 128 +
    // 10 = 138 bytes and gets 18 words, 144 bytes; the spare 6 count as guard.
    colorStore_.assign((2 * guardBytes_ + color.pitchBytes * height + 7) / 8, 0);
    // The pixels get the guard value as well, so a new canvas is not cleared: call Fill and
    // FillDepth if the starting contents matter.
    std::memset(colorStore_.data(), kGuard, colorStore_.size() * 8);
    // This points into the canvas's own vector, so the store must not be resized afterwards.
    color.pixels = Bytes(colorStore_) + guardBytes_;
    if (withDepth) {
        depth.width = width;
        depth.height = height;
        depth.pitchBytes = (static_cast<std::size_t>(width) + padPixels) * 2;
        depthStore_.assign((2 * guardBytes_ + depth.pitchBytes * height + 7) / 8, 0);
        std::memset(depthStore_.data(), kGuard, depthStore_.size() * 8);
        depth.pixels = reinterpret_cast<std::uint16_t*>(Bytes(depthStore_) + guardBytes_);
    }
}

// Sixteen-bit pixels come back with the upper half zero. The coordinates are not checked.
std::uint32_t Canvas::Pixel(int x, int y) const {
    const std::uint8_t* p = color.pixels + y * color.pitchBytes + x * Bpp(color.format);
    if (color.format == raster::ColorFormat::R5G6B5) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t Canvas::Depth(int x, int y) const {
    std::uint16_t v;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(depth.pixels) + y * depth.pitchBytes + 2 * x, 2);
    return v;
}

// Copies only the first bpp bytes of the value, which on a little-endian machine are its low bits,
// and leaves the row padding alone so the guards stay valid.
void Canvas::Fill(std::uint32_t bits) {
    const int bpp = Bpp(color.format);
    for (int y = 0; y < Height(); ++y)
        for (int x = 0; x < Width(); ++x) std::memcpy(color.pixels + y * color.pitchBytes + x * bpp, &bits, bpp);
}

void Canvas::FillDepth(std::uint16_t value) {
    for (int y = 0; y < depth.height; ++y)
        for (int x = 0; x < depth.width; ++x)
            std::memcpy(reinterpret_cast<std::uint8_t*>(depth.pixels) + y * depth.pitchBytes + 2 * x, &value, 2);
}

// On an R5G6B5 canvas a value with any upper bits set matches nothing, since Pixel returns at most
// 0xFFFF.
int Canvas::Count(std::uint32_t bits) const {
    int n = 0;
    for (int y = 0; y < Height(); ++y)
        for (int x = 0; x < Width(); ++x) n += Pixel(x, y) == bits ? 1 : 0;
    return n;
}

// Row widths are read from the targets as they are now. If a test narrows depth.width, the columns
// cut off count as padding and must still hold the guard value.
bool Canvas::GuardsIntact() const {
    if (!GuardBytesIntact(Bytes(colorStore_), colorStore_.size() * 8, guardBytes_, color.pitchBytes,
                          static_cast<std::size_t>(color.width) * Bpp(color.format), color.height))
        return false;
    if (depth.pixels == nullptr) return true;
    return GuardBytesIntact(Bytes(depthStore_), depthStore_.size() * 8, guardBytes_, depth.pitchBytes,
                            static_cast<std::size_t>(depth.width) * 2, depth.height);
}

Mat Identity() {
    Mat r{};
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
    return r;
}

raster::Matrix ToRaster(const Mat& m) {
    raster::Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = static_cast<float>(m.m[i][j]);
    return r;
}

// Axes go in the columns and the translation in the last row, for row vectors multiplied from the
// left. The negated dot products move the eye to the origin.
Mat Camera::View() const {
    Mat r{};
    const Vec3 axes[3] = {xaxis, yaxis, zaxis};
    for (int c = 0; c < 3; ++c) {
        r.m[0][c] = axes[c].x;
        r.m[1][c] = axes[c].y;
        r.m[2][c] = axes[c].z;
        r.m[3][c] = -Dot(axes[c], eye);
    }
    r.m[3][3] = 1;
    return r;
}

// Gives w = view z and z = zf * (view z - zn) / (zf - zn), so z / w is 0 at the near plane and 1
// at the far plane. zn and zf must differ.
Mat Camera::Projection() const {
    Mat r{};
    r.m[0][0] = xScale;
    r.m[1][1] = yScale;
    r.m[2][2] = zf / (zf - zn);
    r.m[2][3] = 1;
    r.m[3][2] = -zn * zf / (zf - zn);
    return r;
}

Camera MakeCamera(Vec3 eye, Vec3 at, Vec3 up, double fovY, int width, int height, double zn, double zf) {
    Camera c;
    c.eye = eye;
    c.zaxis = Normalize(Sub(at, eye));
    // Needs zaxis first, and an up vector not parallel to it, or the cross product is zero. The
    // yaxis below needs no normalizing, being the product of two perpendicular unit vectors.
    c.xaxis = Normalize(Cross(up, c.zaxis));
    c.yaxis = Cross(c.zaxis, c.xaxis);
    c.yScale = 1.0 / std::tan(fovY / 2);
    // The cast keeps the aspect ratio fractional: 320 / 240 in integers would be 1.
    c.xScale = c.yScale / (static_cast<double>(width) / height);
    c.zn = zn;
    c.zf = zf;
    c.width = width;
    c.height = height;
    return c;
}

bool RayHits(const Camera& cam, double px, double py, const Vec3 tri[3], double bary[3]) {
    // No half is added, so whole numbers are pixel centres: px = 0 maps to exactly -1.
    const double nx = 2.0 * px / cam.width - 1.0, ny = 1.0 - 2.0 * py / cam.height;
    // View-space direction with unit z, so the ray parameter is the view depth.
    const double vx = nx / cam.xScale, vy = ny / cam.yScale;
    const Vec3 dir{vx * cam.xaxis.x + vy * cam.yaxis.x + cam.zaxis.x, vx * cam.xaxis.y + vy * cam.yaxis.y + cam.zaxis.y,
                   vx * cam.xaxis.z + vy * cam.yaxis.z + cam.zaxis.z};
    const Vec3 e1 = Sub(tri[1], tri[0]), e2 = Sub(tri[2], tri[0]);
    const Vec3 p = Cross(dir, e2);
    const double det = Dot(e1, p);
    // A zero determinant means the ray runs parallel to the triangle's plane or the triangle has
    // no area. Its sign is not tested, so both windings can be hit.
    if (std::fabs(det) < 1e-300) return false;
    const Vec3 s = Sub(cam.eye, tri[0]);
    const double u = Dot(s, p) / det;
    const Vec3 q = Cross(s, e1);
    const double v = Dot(dir, q) / det;
    const double t = Dot(e2, q) / det;
    // Points on an edge or on either plane count as hits. The weights are written only on a hit.
    if (u < 0 || v < 0 || u + v > 1 || t < cam.zn || t > cam.zf) return false;
    if (bary != nullptr) {
        bary[0] = 1 - u - v;
        bary[1] = u;
        bary[2] = v;
    }
    return true;
}

// Samples the centre and its eight neighbours at the margin; value is left unset when they
// disagree.
bool Unambiguous(const std::function<bool(double, double)>& inside, int px, int py, double margin, bool* value) {
    const bool centre = inside(px, py);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (inside(px + dx * margin, py + dy * margin) != centre) return false;
    *value = centre;
    return true;
}

// Inverts the viewport mapping: at width 12, x = 3 becomes -0.5, and y = 0 becomes 1, the top.
Vertex AtScreen(double x, double y, double z, std::uint32_t color, int width, int height) {
    return {static_cast<float>(2.0 * x / width - 1.0), static_cast<float>(1.0 - 2.0 * y / height),
            static_cast<float>(z), color};
}

namespace {
// The vertex pointer refers to v's storage, and the primitive count is taken as given, not checked
// against v.
raster::DrawCall BaseCall(const std::vector<Vertex>& v, raster::Primitive p, std::uint32_t primitives, int width,
                          int height) {
    raster::DrawCall call;
    call.world = call.view = call.projection = ToRaster(Identity());
    call.viewport.width = static_cast<std::uint32_t>(width);
    call.viewport.height = static_cast<std::uint32_t>(height);
    call.states.zEnable = false;
    call.states.lighting = false;
    call.states.cull = raster::Cull::None;
    raster::DecodeFvf(kFvfXyzDiffuse, &call.layout);
    call.vertices = reinterpret_cast<const std::uint8_t*>(v.data());
    call.vertexCount = static_cast<std::uint32_t>(v.size());
    call.primitive = p;
    call.primitiveCount = primitives;
    return call;
}
}  // namespace

raster::DrawCall ScreenCall(const std::vector<Vertex>& v, raster::Primitive p, std::uint32_t primitives, int width,
                            int height) {
    return BaseCall(v, p, primitives, width, height);
}

raster::DrawCall CameraCall(const std::vector<Vertex>& v, raster::Primitive p, std::uint32_t primitives,
                            const Camera& cam) {
    raster::DrawCall call = BaseCall(v, p, primitives, cam.width, cam.height);
    call.view = ToRaster(cam.View());
    call.projection = ToRaster(cam.Projection());
    return call;
}

// Positive inside, negative outside; the area's sign makes both windings agree. For the triangle
// (0,0), (4,0), (0,4), the point (1,1) is 1, 1.41 and 1 from the edges, giving 1. Distances are to
// the edges' full lines, and a zero-length edge would divide by zero.
double InsideDistance(const double tri[3][2], double x, double y) {
    const double area = (tri[1][0] - tri[0][0]) * (tri[2][1] - tri[0][1]) -
                        (tri[1][1] - tri[0][1]) * (tri[2][0] - tri[0][0]);
    const double sign = area < 0 ? -1.0 : 1.0;
    double nearest = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double* p = tri[i];
        const double* q = tri[(i + 1) % 3];
        const double dx = q[0] - p[0], dy = q[1] - p[1];
        const double len = std::hypot(dx, dy);
        const double d = sign * (dx * (y - p[1]) - dy * (x - p[0])) / len;
        nearest = std::min(nearest, d);
    }
    return nearest;
}

}  // namespace rastertest
