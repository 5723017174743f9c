// What a present costs on each way SDL can put our frames on screen, at the
// program's pace (60 a second), in CPU time of this process:
//
//   surface   the window surface (SDL_GetWindowSurface), the changed rows
//             copied in and sent with SDL_UpdateWindowSurfaceRects: what the
//             SDL backend does. On X11 with the framebuffer hint at 0 it is
//             SDL's shared-memory image; on Wayland SDL backs it with a
//             renderer's texture.
//   renderer  our own SDL_Renderer and streaming texture: the changed rows
//             kept in a copy of our own, uploaded with SDL_UpdateTexture,
//             then SDL_RenderCopy and SDL_RenderPresent.
//
//   present_paths surface|renderer WIDTHxHEIGHT SECONDS changing|idle
//
// "changing" makes every frame differ in every row (a turning view);
// "idle" presents the same frame again and again (the program at rest).
// Needs a display (DISPLAY or WAYLAND_DISPLAY). Prints one line of figures.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

std::int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t CpuNs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ns = [](const timeval& v) { return static_cast<std::int64_t>(v.tv_sec) * 1000000000 + v.tv_usec * 1000; };
    return ns(u.ru_utime) + ns(u.ru_stime);
}

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<Uint32> pixels;  // 0x00RRGGBB
    int pitch() const { return width * 4; }
};

// Blue with a white band that moves a pixel per frame when changing: every
// row differs from the last frame.
void Paint(Frame* f, int n) {
    for (int y = 0; y < f->height; ++y) {
        Uint32* row = &f->pixels[static_cast<std::size_t>(y) * f->width];
        for (int x = 0; x < f->width; ++x) row[x] = ((x + n) % 64) < 32 ? 0x0000FF : 0xFFFFFF;
    }
}

// The rows [first, last] that differ between `from` and `to`, copied into `to`.
bool CopyChangedRows(const Frame& from, unsigned char* to, int toPitch, int* first, int* last) {
    *first = -1;
    *last = -1;
    const auto* src = reinterpret_cast<const unsigned char*>(from.pixels.data());
    for (int y = 0; y < from.height; ++y) {
        unsigned char* dst = to + static_cast<std::size_t>(y) * toPitch;
        const unsigned char* s = src + static_cast<std::size_t>(y) * from.pitch();
        if (std::memcmp(dst, s, static_cast<std::size_t>(from.pitch())) != 0) {
            std::memcpy(dst, s, static_cast<std::size_t>(from.pitch()));
            if (*first < 0) *first = y;
            *last = y;
        }
    }
    return *first >= 0;
}

int Usage() {
    std::fprintf(stderr, "usage: present_paths surface|renderer WIDTHxHEIGHT SECONDS changing|idle\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return Usage();
    const std::string path = argv[1];
    Frame frame;
    double seconds = 0;
    if ((path != "surface" && path != "renderer") ||
        std::sscanf(argv[2], "%dx%d", &frame.width, &frame.height) != 2 || frame.width <= 0 ||
        frame.height <= 0 || frame.width > 8192 || frame.height > 8192 ||
        std::sscanf(argv[3], "%lf", &seconds) != 1 || seconds <= 0 ||
        (std::strcmp(argv[4], "changing") != 0 && std::strcmp(argv[4], "idle") != 0)) {
        return Usage();
    }
    const bool changing = std::strcmp(argv[4], "changing") == 0;
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "present_paths: %s\n", SDL_GetError());
        return 1;
    }
    const std::string driver = SDL_GetCurrentVideoDriver();
    // As the SDL backend chooses it (the environment still wins).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, driver == "wayland" ? "1" : "0");
    SDL_Window* window = SDL_CreateWindow("present_paths", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          frame.width, frame.height, 0);
    if (window == nullptr) {
        std::fprintf(stderr, "present_paths: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Frame kept = frame;  // the renderer path's copy of what is on screen
    std::string how = "window surface";
    if (path == "renderer") {
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer != nullptr) {
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                        frame.width, frame.height);
        }
        if (texture == nullptr) {
            std::fprintf(stderr, "present_paths: no renderer: %s\n", SDL_GetError());
            return 1;
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer, &info);
        how = std::string("renderer ") + info.name;
    } else if (SDL_GetWindowSurface(window) == nullptr) {
        std::fprintf(stderr, "present_paths: no window surface: %s\n", SDL_GetError());
        return 1;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (width != frame.width || height != frame.height) {
        std::fprintf(stderr, "present_paths: the window is %dx%d, not %dx%d (make it floating)\n", width,
                     height, frame.width, frame.height);
        return 1;
    }

    const std::int64_t period = 1000000000 / 60;
    std::int64_t cpuStart = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t next = 0;
    int presents = 0;
    int updates = 0;
    bool first = true;
    // The first frame (SDL's one-off set-up, shader compiles) and half a
    // second for the window to come up are not counted.
    const std::int64_t settle = MonotonicNs() + 500000000;
    for (;;) {
        const std::int64_t now = MonotonicNs();
        if (cpuStart == 0 && !first && now >= settle) {
            cpuStart = CpuNs();
            start = next = now;
            end = start + static_cast<std::int64_t>(seconds * 1e9);
            presents = updates = 0;
        }
        if (cpuStart != 0 && now >= end) break;
        SDL_PumpEvents();
        Paint(&frame, changing ? presents : 0);
        int top = 0;
        int bottom = 0;
        if (renderer == nullptr) {
            SDL_Surface* surface = SDL_GetWindowSurface(window);
            if (surface == nullptr) break;
            const bool changed =
                CopyChangedRows(frame, static_cast<unsigned char*>(surface->pixels), surface->pitch, &top, &bottom);
            if (changed || first) {
                if (first) top = 0, bottom = frame.height - 1;
                const SDL_Rect band{0, top, frame.width, bottom - top + 1};
                SDL_UpdateWindowSurfaceRects(window, &band, 1);
                ++updates;
            }
        } else {
            const bool changed =
                CopyChangedRows(frame, reinterpret_cast<unsigned char*>(kept.pixels.data()), kept.pitch(), &top, &bottom);
            if (changed || first) {
                if (first) top = 0, bottom = frame.height - 1;
                const SDL_Rect band{0, top, frame.width, bottom - top + 1};
                SDL_UpdateTexture(texture, &band, &kept.pixels[static_cast<std::size_t>(top) * kept.width],
                                  kept.pitch());
                SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                SDL_RenderPresent(renderer);
                ++updates;
            }
        }
        first = false;
        ++presents;
        if (cpuStart == 0) {
            SDL_Delay(10);
            continue;
        }
        next += period;
        const std::int64_t after = MonotonicNs();
        if (next > after) {
            const timespec wait{static_cast<time_t>((next - after) / 1000000000),
                                static_cast<long>((next - after) % 1000000000)};
            nanosleep(&wait, nullptr);
        } else {
            next = after;
        }
    }
    const double wall = static_cast<double>(MonotonicNs() - start) / 1e9;
    const double cpu = static_cast<double>(CpuNs() - cpuStart) / 1e9;
    std::printf("driver=%s path=%s (%s) size=%dx%d frames=%s presents=%d updates=%d wall=%.2fs cpu=%.3fs "
                "core=%.1f%% per_present=%.0fus\n",
                driver.c_str(), path.c_str(), how.c_str(), frame.width, frame.height, argv[4], presents, updates,
                wall, cpu, 100.0 * cpu / wall, presents > 0 ? cpu * 1e6 / presents : 0.0);
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
