// The whole program's per-event costs on the headless backend: one frame of
// the default scene through the device (Clear, draw, Present), one click,
// and the device and scene re-creation that a resize causes. A counting
// allocator reports allocations per iteration: the frame loop must make none.
// BM_DeviceFrame sets the deferred device against the eager one: a frame
// equal to the last, and a frame after a click that recoloured the square.
#include <d3d9_device_mode.h>
#include <d3d9_faults.h>
#include <headless.h>
#include <win32_testing.h>
#include <main_frame.h>
#include <app_driver.h>
#include <win32_backend.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Our libraries' own malloc family calls are routed here by the linker
// (--wrap), so buffers made with aligned_alloc count too.
extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t n, std::size_t size);
void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
void* __wrap_malloc(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t n, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_calloc(n, size);
}
void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_aligned_alloc(alignment, size);
}
}

// operator new goes through the wrapped malloc, which does the counting.
// Out of line, so the compiler does not pair an inlined free with new.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The program's CMainFrame on a headless window, started through its own
// Open (the tests' app driver), then resized as a user would to the size
// measured, and one frame drawn.
class HeadlessScene {
public:
    HeadlessScene(int width, int height) {
        headless::Install();
        driver = std::make_unique<testsupport::AppDriver<>>();
        if (FAILED(driver->Open())) return;
        if (width != kD3DBaseClientWidth || height != kD3DBaseClientHeight) driver->Resize(width, height);
        ok = frame().m_pDevice != nullptr && driver->Frame();
    }
    ~HeadlessScene() {
        driver.reset();
        win32::ResetForTesting();
    }

    CMainFrame& frame() { return driver->frame; }
    HWND hwnd() const { return driver->Window(); }

    std::unique_ptr<testsupport::AppDriver<>> driver;
    bool ok = false;
};

void CountAllocations(benchmark::State& state, std::uint64_t before) {
    state.counters["allocs/iter"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_Frame(benchmark::State& state) {
    HeadlessScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!scene.ok) {
        state.SkipWithError("no device");
        return;
    }
    for (int i = 0; i < 3; ++i) scene.frame().RenderFrame();  // warm the spare buffer
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(scene.frame().RenderFrame());
    CountAllocations(state, before);
}
BENCHMARK(BM_Frame)->Args({320, 240})->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

// One frame through the device, deferred or eager: unchanged, or after a
// click on the square (which gives it a new colour, so the frame changes).
void BM_DeviceFrame(benchmark::State& state) {
    const bool eager = state.range(2) != 0;
    const bool click = state.range(3) != 0;
    d3d9sw::SetDeviceMode(eager ? d3d9sw::DeviceMode::Eager : d3d9sw::DeviceMode::Deferred);
    HeadlessScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Deferred);
    if (!scene.ok) {
        state.SkipWithError("no device");
        return;
    }
    for (int i = 0; i < 3; ++i) scene.frame().RenderFrame();  // warm the spare buffer
    const int x = static_cast<int>(state.range(0)) / 2, y = static_cast<int>(0.42 * static_cast<double>(state.range(1)));
    for (auto _ : state) {
        if (click) scene.frame().OnLButtonDown(x, y);
        benchmark::DoNotOptimize(scene.frame().RenderFrame());
    }
    if (click && !scene.frame().m_lastClick.hit) state.SkipWithError("the click missed the square");
}
BENCHMARK(BM_DeviceFrame)
    ->ArgsProduct({{320}, {240}, {0, 1}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {0, 1}})
    ->ArgsProduct({{3840}, {2160}, {0, 1}, {0, 1}})
    ->ArgNames({"w", "h", "eager", "click"})
    ->Unit(benchmark::kMicrosecond);

void BM_Click(benchmark::State& state) {
    HeadlessScene scene(320, 240);
    const bool onSquare = state.range(0) != 0;
    const int x = onSquare ? 160 : 5;
    const int y = onSquare ? 100 : 5;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        scene.frame().OnLButtonDown(x, y);
        benchmark::DoNotOptimize(scene.frame().m_lastClick.hit);
    }
    CountAllocations(state, before);
    if (scene.frame().m_lastClick.hit != onSquare) state.SkipWithError("click did not do what it should");
}
BENCHMARK(BM_Click)->Arg(1)->Arg(0)->ArgNames({"hit"})->Unit(benchmark::kNanosecond);

void BM_Resize(benchmark::State& state) {
    HeadlessScene scene(320, 240);
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    bool flip = false;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        // Alternate by one pixel so every notification re-creates for real.
        scene.frame().OnSize(scene.hwnd(), SIZE_RESTORED, width + (flip ? 1 : 0), height);
        flip = !flip;
        benchmark::DoNotOptimize(scene.frame().m_pDevice);
    }
    CountAllocations(state, before);
    if (scene.frame().m_pDevice == nullptr) state.SkipWithError("no device after resize");
}
BENCHMARK(BM_Resize)->Args({320, 240})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

// The first frame after a resize pays for touching the new buffers.
void BM_ResizeThenFrame(benchmark::State& state) {
    HeadlessScene scene(320, 240);
    bool flip = false;
    for (auto _ : state) {
        scene.frame().OnSize(scene.hwnd(), SIZE_RESTORED, 1920 + (flip ? 1 : 0), 1080);
        flip = !flip;
        benchmark::DoNotOptimize(scene.frame().RenderFrame());
    }
}
BENCHMARK(BM_ResizeThenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
