// Shared fixtures for the rasterizer tests: guarded targets, vertices given
// in screen pixels, the LH camera matrices, and a double-precision ray test.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "raster.h"
#include <test_vertex.h>

namespace rastertest {

constexpr std::uint32_t kFvfXyzDiffuse = testsupport::kVertexFvf;
using testsupport::Vertex;

// Colour and depth targets with guard bytes before and after each buffer
// and padding after every row; GuardsIntact() reports any write outside.
class Canvas {
  public:
    Canvas(int width, int height, raster::ColorFormat format = raster::ColorFormat::X8R8G8B8,
           bool withDepth = true, int padPixels = 3);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    raster::ColorTarget color;
    raster::DepthTarget depth;  // pixels null when made without depth

    int Width() const { return color.width; }
    int Height() const { return color.height; }
    std::uint32_t Pixel(int x, int y) const;  // the stored bits (16 for R5G6B5)
    std::uint16_t Depth(int x, int y) const;
    void Fill(std::uint32_t bits);  // plain loop, independent of the clears under test
    void FillDepth(std::uint16_t value);
    int Count(std::uint32_t bits) const;
    bool GuardsIntact() const;

  private:
    std::vector<std::uint64_t> colorStore_, depthStore_;
    std::size_t guardBytes_ = 64;
};

struct Mat {
    double m[4][4];
};
Mat Identity();
raster::Matrix ToRaster(const Mat& m);

struct Vec3 {
    double x, y, z;
};

// Left-handed look-at and perspective, the Direct3D convention.
struct Camera {
    Vec3 eye, xaxis, yaxis, zaxis;
    double xScale, yScale, zn, zf;
    int width, height;
    Mat View() const;
    Mat Projection() const;
};
Camera MakeCamera(Vec3 eye, Vec3 at, Vec3 up, double fovY, int width, int height, double zn, double zf);

// Where the ray through the centre of pixel (px, py) meets triangle abc
// between the near and far planes; `bary` gets the weights of a, b, c.
bool RayHits(const Camera& cam, double px, double py, const Vec3 tri[3], double bary[3] = nullptr);

// A decision that holds at the pixel centre and at offsets of +-margin
// pixels around it; false when the pixel is too close to call.
bool Unambiguous(const std::function<bool(double, double)>& inside, int px, int py, double margin,
                 bool* value);

// Snapping moves a vertex by up to sqrt(2)/512 pixel, so an edge can pass
// that close to either side of a centre.
constexpr double kSnapMargin = 1.0 / 256.0;

// Untransformed draws (identity matrices, z test off, lighting off, no
// culling) of vertices given in screen pixels of a width x height target.
Vertex AtScreen(double x, double y, double z, std::uint32_t color, int width, int height);
raster::DrawCall ScreenCall(const std::vector<Vertex>& v, raster::Primitive p, std::uint32_t primitives,
                            int width, int height);
raster::DrawCall CameraCall(const std::vector<Vertex>& v, raster::Primitive p, std::uint32_t primitives,
                            const Camera& cam);

// Point in triangle (either winding) in screen space, with the signed
// distance in pixels from the nearest edge.
double InsideDistance(const double tri[3][2], double x, double y);

}  // namespace rastertest
