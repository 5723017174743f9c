// The present path on a real window: one frame of the default scene through
// the device and the SDL backend (needs $DISPLAY; scripts/bench.sh runs it
// under its own Xvfb). Presents are not paced (D3DPRESENT_INTERVAL_IMMEDIATE)
// so the work itself is timed. Counters per frame: allocations made by the
// whole process (our code, SDL, Xlib), and updates sent to the X server.
// The third argument picks the eager device (1) or the deferred one (0).
#include "support/counting_malloc.h"
#include <forwarding_backend.h>

#include <d3d9_device_mode.h>
#include <main_frame.h>
#include <sdl_backend.h>
#include <app_driver.h>
#include <win32_testing.h>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::uint64_t g_updates = 0;

}  // namespace

// The backend's calls into SDL are routed here by the linker (--wrap).
extern "C" {
int __real_SDL_UpdateWindowSurface(SDL_Window* window);
int __real_SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count);
int __wrap_SDL_UpdateWindowSurface(SDL_Window* window) {
    ++g_updates;
    return __real_SDL_UpdateWindowSurface(window);
}
int __wrap_SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    ++g_updates;
    return __real_SDL_UpdateWindowSurfaceRects(window, rects, count);
}
}

namespace {

// The SDL backend, making each native window at the size the next
// measurement wants. The program asks for its 320 x 240 client area; the
// window it gets is larger, as a window manager may decide, and the size
// then reaches the program as a WM_SIZE.
class SizedBackend final : public win32::ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;
    bool CreateNativeWindow(HWND hwnd, const char* title, int, int) override {
        return ForwardingBackend::CreateNativeWindow(hwnd, title, width, height);
    }
    int width = kD3DBaseClientWidth;
    int height = kD3DBaseClientHeight;
};

SizedBackend* g_backend = nullptr;

// The program's CMainFrame in a shown SDL window of the given client size,
// started through its own Open and loop (the tests' app driver), then
// switched to unpaced presents.
class SdlScene {
public:
    SdlScene(int width, int height) {
        g_backend->width = width;
        g_backend->height = height;
        if (FAILED(driver.Open())) return;
        driver.Resize(width, height);
        // Unpaced before the first frames: a paced present of an unchanged
        // frame waits for the next event, and none comes here.
        if (frame.m_pDevice == nullptr) return;
        frame.m_presentParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(frame.m_pDevice->Reset(&frame.m_presentParams))) return;
        // Let the server map the window and SDL hear of it.
        for (int i = 0; i < 10; ++i) {
            g_backend->PumpEvents(10);
            driver.Pump();
        }
        ok = frame.m_pRectangle != nullptr && frame.m_pDevice != nullptr && frame.RenderFrame();
    }

    testsupport::AppDriver<> driver;
    CMainFrame& frame = driver.frame;
    bool ok = false;
};

struct Counts {
    std::uint64_t allocations = benchsupport::Allocations();
    std::uint64_t updates = g_updates;
};

void Report(benchmark::State& state, const Counts& before) {
    const auto perIteration = [&](std::uint64_t n) {
        return benchmark::Counter(static_cast<double>(n) / static_cast<double>(state.iterations()));
    };
    state.counters["allocs/iter"] = perIteration(benchsupport::Allocations() - before.allocations);
    state.counters["updates/iter"] = perIteration(g_updates - before.updates);
}

std::unique_ptr<SdlScene> MakeScene(const benchmark::State& state) {
    d3d9sw::SetDeviceMode(state.range(2) != 0 ? d3d9sw::DeviceMode::Eager : d3d9sw::DeviceMode::Deferred);
    auto scene = std::make_unique<SdlScene>(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Deferred);
    return scene;
}

// An idle scene: every frame equals the one on screen.
void BM_SdlFrameUnchanged(benchmark::State& state) {
    const std::unique_ptr<SdlScene> made = MakeScene(state);
    SdlScene& scene = *made;
    if (!scene.ok) {
        state.SkipWithError("no window or device");
        return;
    }
    const Counts before;
    for (auto _ : state) benchmark::DoNotOptimize(scene.frame.RenderFrame());
    Report(state, before);
}

// The square changes colour every frame: only its rows are copied and sent.
void BM_SdlFrameSquareChanges(benchmark::State& state) {
    const std::unique_ptr<SdlScene> made = MakeScene(state);
    SdlScene& scene = *made;
    if (!scene.ok) {
        state.SkipWithError("no window or device");
        return;
    }
    bool flip = false;
    const Counts before;
    for (auto _ : state) {
        scene.frame.m_pRectangle->SetColor(flip ? 0x2060A0u : 0xA06020u);
        flip = !flip;
        benchmark::DoNotOptimize(scene.frame.RenderFrame());
    }
    Report(state, before);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int eager : {0, 1}) b->Args({320, 240, eager})->Args({1920, 1080, eager})->Args({3840, 2160, eager});
    b->ArgNames({"", "", "eager"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_SdlFrameUnchanged)->Apply(Sizes);
BENCHMARK(BM_SdlFrameSquareChanges)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::string error;
    std::unique_ptr<win32::Backend> backend = sdl::MakeBackend(&error);
    if (backend == nullptr) {
        std::fprintf(stderr, "sdl_present_bench: %s\n", error.c_str());
        return 1;
    }
    auto sized = std::make_unique<SizedBackend>(std::move(backend));
    g_backend = sized.get();
    win32::InstallBackend(std::move(sized));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    win32::ResetForTesting();
    win32::InstallBackend(nullptr);
    return 0;
}
