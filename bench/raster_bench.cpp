// One frame of the program's default view - clear colour, clear depth,
// draw the square - against the floor of writing the same bytes once with
// memset, at several target sizes. Run with --benchmark_repetitions=5 for
// stable numbers; the ratio table at the end uses the medians.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "raster.h"

namespace {

struct Vec3 {
    double x, y, z;
};

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Needs a vector of non-zero length, since 0 / 0 would fill the matrix with NaN. LookAtLH would
// meet that if eye equals at, or if up is parallel to the line of sight.
Vec3 Normalize(Vec3 a) {
    const double l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

raster::Matrix Identity() {
    raster::Matrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    return m;
}

// Built for row vectors: the camera axes are the columns and the translation is row 3. For the eye
// in SceneCall, z is (0, -0.447, 0.894), x is (1, 0, 0) and y is (0, 0.894, 0.447), so row 3 is
// (-0.5, 0, 2.236, 1) and the point looked at lands 2.236 straight ahead.
raster::Matrix LookAtLH(Vec3 eye, Vec3 at, Vec3 up) {
    const Vec3 z = Normalize(Sub(at, eye)), x = Normalize(Cross(up, z)), y = Cross(z, x);
    const Vec3 axes[3] = {x, y, z};
    raster::Matrix m{};
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = static_cast<float>(axes[c].x);
        m.m[1][c] = static_cast<float>(axes[c].y);
        m.m[2][c] = static_cast<float>(axes[c].z);
        m.m[3][c] = static_cast<float>(-Dot(axes[c], eye));
    }
    m.m[3][3] = 1;
    return m;
}

raster::Matrix PerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fovY / 2), xScale = yScale / aspect;
    raster::Matrix m{};
    m.m[0][0] = xScale;
    m.m[1][1] = yScale;
    m.m[2][2] = zf / (zf - zn);
    // View z = zn maps to depth 0 and z = zf to depth 1 after the divide by w, which m[2][3] sets
    // to view z.
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

// Draw reads these as raw bytes, so the field order and types must match the vertex format decoded
// in SceneCall: three floats, then a 32-bit colour.
struct SquareVertex {
    float x, y, z;
    std::uint32_t color;
};

// A unit square in the plane y = 0, in strip order: corners 0, 1, 2 make the first triangle and 1,
// 2, 3 the second.
const SquareVertex kSquare[4] = {
    {0, 0, 0, 0xFFFFFFFFu}, {0, 0, 1, 0xFFFFFFFFu}, {1, 0, 0, 0xFFFFFFFFu}, {1, 0, 1, 0xFFFFFFFFu}};

// 64-byte aligned colour (X8R8G8B8) and depth (D16) buffers, allocated once.
struct Targets {
    Targets(int w, int h) {
        colorBytes = static_cast<std::size_t>(w) * h * 4;
        depthBytes = static_cast<std::size_t>(w) * h * 2;
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
        // bytes would become 163 / 64 * 64 = 128. The byte counts kept for memset and the
        // throughput stay unrounded.
        colorMem = std::aligned_alloc(64, (colorBytes + 63) / 64 * 64);
        depthMem = std::aligned_alloc(64, (depthBytes + 63) / 64 * 64);
        std::memset(colorMem, 0, colorBytes);  // fault the pages in before timing
        std::memset(depthMem, 0, depthBytes);
        color = {static_cast<std::uint8_t*>(colorMem), w, h, static_cast<std::size_t>(w) * 4,
                 raster::ColorFormat::X8R8G8B8};
        depth = {static_cast<std::uint16_t*>(depthMem), w, h, static_cast<std::size_t>(w) * 2};
    }
    ~Targets() {
        std::free(colorMem);
        std::free(depthMem);
    }
    // The destructor frees both buffers, so a copy would free them twice.
    Targets(const Targets&) = delete;
    Targets& operator=(const Targets&) = delete;

    void* colorMem;
    void* depthMem;
    std::size_t colorBytes, depthBytes;
    raster::ColorTarget color;
    raster::DepthTarget depth;
};

raster::DrawCall SceneCall(int w, int h) {
    raster::DrawCall call;
    call.world = Identity();
    call.view = LookAtLH({0.5, 1, -2}, {0.5, 0, 0}, {0, 1, 0});
    // With a near plane of 0 the depth terms become 1 and 0, so z / w is 1 at every vertex: the
    // square lies at the same depth that FrameLoop clears to.
    call.projection = PerspectiveFovLH(0.7853982f, static_cast<float>(w) / h, 0.0f, 100.0f);
    call.viewport.width = static_cast<std::uint32_t>(w);
    call.viewport.height = static_cast<std::uint32_t>(h);
    call.states.lighting = false;
    call.states.cull = raster::Cull::None;
    raster::DecodeFvf(0x042, &call.layout);  // XYZ | DIFFUSE
    // The call holds a pointer, not the vertices; kSquare is static and so outlives it.
    call.vertices = reinterpret_cast<const std::uint8_t*>(kSquare);
    call.vertexCount = 4;
    call.primitive = raster::Primitive::TriangleStrip;
    call.primitiveCount = 2;
    return call;
}

// As the device runs it: the device keeps a summary of its depth buffer,
// so once the buffer holds 1.0 the per-frame depth clear writes nothing.
// BM_FrameFullClears writes every byte of both clears each frame.
void FrameLoop(benchmark::State& state, bool tracked) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Targets t(w, h);
    raster::DepthSummary summary;
    // Without this line the target keeps its default summary setting, which is what
    // BM_FrameFullClears measures.
    if (tracked) t.depth.summary = &summary;
    const raster::DrawCall call = SceneCall(w, h);
    for (auto _ : state) {
        raster::ClearColor(t.color, 0xFF0000FFu, nullptr, 0);
        raster::ClearDepth(t.depth, 1.0f, nullptr, 0);
        raster::Draw(call, t.color, t.depth);
        // Makes both buffers count as read after each frame, so the compiler can't drop or merge
        // writes that nothing else looks at.
        benchmark::DoNotOptimize(t.colorMem);
        benchmark::DoNotOptimize(t.depthMem);
        benchmark::ClobberMemory();
    }
    // Counts each buffer once per frame, even when the tracked depth clear writes nothing, so that
    // the throughput has the same base as the memset floor: 307200 + 153600 = 460800 bytes at 320
    // x 240.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (t.colorBytes + t.depthBytes)));
}

void BM_Frame(benchmark::State& state) { FrameLoop(state, true); }
void BM_FrameFullClears(benchmark::State& state) { FrameLoop(state, false); }

void BM_MemsetFloor(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Targets t(w, h);
    for (auto _ : state) {
        std::memset(t.colorMem, 0xFF, t.colorBytes);
        std::memset(t.depthMem, 0xFF, t.depthBytes);
        benchmark::DoNotOptimize(t.colorMem);
        benchmark::DoNotOptimize(t.depthMem);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (t.colorBytes + t.depthBytes)));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({320, 240})->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160});
    // RatioReporter stores the adjusted time as microseconds, so its table relies on this unit.
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_MemsetFloor)->Apply(Sizes);
BENCHMARK(BM_Frame)->Apply(Sizes);
BENCHMARK(BM_FrameFullClears)->Apply(Sizes);

// The console output plus, at the end, frame time over floor time per size
// (medians when repeated).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            // Of the aggregates only the median is wanted; mean, deviation and the rest would
            // overwrite it.
            if (r.run_type == Run::RT_Aggregate && !median) continue;
            Row& row = RowFor(r.run_name.args);
            const std::string& name = r.run_name.function_name;
            // Any name but the two frame benchmarks lands in the floor slot, so a newly registered
            // benchmark needs a case of its own here.
            Time& slot = name == "BM_Frame" ? row.frame : name == "BM_FrameFullClears" ? row.full : row.floor;
            // A median replaces whatever is there, and a single run never replaces a median.
            // Without repetitions the plain run stays.
            if (median || !slot.median) slot = {r.GetAdjustedRealTime(), median};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-12s %12s %12s %12s %16s %12s\n", "size", "floor", "frame", "frame/floor",
                    "full clears", "full/floor");
        for (const Row& row : rows_) {
            // Both times are needed for the ratio, so a size whose floor or frame run was filtered
            // out gets no row.
            if (row.floor.us <= 0 || row.frame.us <= 0) continue;
            std::printf("%-12s %9.1f us %9.1f us %12.2f %13.1f us %12.2f\n", row.size.c_str(), row.floor.us,
                        row.frame.us, row.frame.us / row.floor.us, row.full.us, row.full.us / row.floor.us);
        }
    }

  private:
    struct Time {
        double us = 0;
        bool median = false;
    };
    struct Row {
        std::string size;
        Time floor, frame, full;
    };
    // Adds an empty row for a size not seen before. The reference holds only until the next call,
    // which may grow the vector.
    Row& RowFor(const std::string& size) {
        for (Row& row : rows_)
            if (row.size == size) return row;
        rows_.push_back({size, {}, {}, {}});
        return rows_.back();
    }
    std::vector<Row> rows_;  // in the order the sizes first ran
};

}  // namespace

int main(int argc, char** argv) {
    // Takes the benchmark flags out of argv, so what is left over is unknown and ends the run with
    // 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
