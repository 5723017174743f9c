// The page's canvas as the one native window. The page's half
// (backend_web.js) turns DOM events into a queue of small records that
// PumpEvents reads and reports through Notify*; it never calls into the
// program, which may be suspended inside a Present at that moment.
//
// Present keeps a copy of the frame it last sent: rows equal to it are not
// sent again, and an unchanged frame costs a compare and no canvas call.
#include <web_backend.h>

#include <emscripten.h>
#if defined(__SSE2__)
#include <emmintrin.h>  // WebAssembly SIMD through Emscripten's SSE headers
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The page's half of the backend (backend_web.js).
extern "C" {
int qv_web_open(int width, int height, const char* title);
void qv_web_close();
void qv_web_show(int shown);
void qv_web_set_capture(int captured);
int qv_web_poll_event(int* record);
void qv_web_wait_event(int timeoutMs);  // suspends (Asyncify)
void qv_web_wait_frame();               // suspends (Asyncify)
int qv_web_canvas_stale();
int qv_web_wants_rgba();
int qv_web_present(const void* pixels, int width, int height, int firstRow, int rowCount,
                   int bytesPerPixel);
void qv_web_display(int* widthHeight);
}

namespace web {
namespace {

// Event records from the page, as qv_web_poll_event fills them: a kind, then
// up to four numbers.
enum EventKind : int {
    kMove = 1,        // x, y
    kButton = 2,      // button (0 left, 1 right, 2 middle), down, x, y
    kWheel = 3,       // delta (+-120), x, y
    kResize = 4,      // width, height
    kMinimize = 5,    // -
    kRestore = 6,     // width, height
    kCaptureLost = 7  // -
};
constexpr int kRecordInts = 5;

int BytesPerPixel(win32::PixelFormat format) {
    switch (format) {
        case win32::PixelFormat::X8R8G8B8:
        case win32::PixelFormat::A8R8G8B8: return 4;
        case win32::PixelFormat::R5G6B5: return 2;
        default: return 0;
    }
}

// One row of 0x??RRGGBB (little endian: B, G, R, X) as opaque R, G, B, A.
void RowToRgba(const std::uint8_t* src, int width, int bytesPerPixel, std::uint8_t* dst) {
    if (bytesPerPixel == 4) {
        for (int x = 0; x < width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = 0xFF;
        }
        return;
    }
    for (int x = 0; x < width; ++x, src += 2, dst += 4) {
        const unsigned p = static_cast<unsigned>(src[0]) | static_cast<unsigned>(src[1]) << 8;
        const unsigned r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
        // Widened as a display does: the top bits repeat into the low ones.
        dst[0] = static_cast<std::uint8_t>(r << 3 | r >> 2);
        dst[1] = static_cast<std::uint8_t>(g << 2 | g >> 4);
        dst[2] = static_cast<std::uint8_t>(b << 3 | b >> 2);
        dst[3] = 0xFF;
    }
}

// The C library's memcmp goes byte by byte here; 64 bytes a step keeps the
// compare of an unchanged 1080p frame to a small part of a refresh.
bool RowsEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
    std::size_t i = 0;
#if defined(__SSE2__)
    auto differs = [&](std::size_t at) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
    };
    for (; i + 64 <= bytes; i += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(differs(i), differs(i + 16)),
                                         _mm_or_si128(differs(i + 32), differs(i + 48)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) return false;
    }
#endif
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i < bytes; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// What the canvas shows: the frame's rows as last sent (packed, in the
// frame's own format) and, for the 2D presenter, the same as RGBA.
struct Shown {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> rgba;
};

class WebBackend final : public win32::Backend {
public:
    ~WebBackend() override {
        if (window_ != nullptr) qv_web_close();
    }

    const char* Name() const override { return "web"; }

    bool CreateNativeWindow(HWND hwnd, const char* title, int clientWidth,
                            int clientHeight) override {
        // The page has one canvas.
        if (hwnd == nullptr || window_ != nullptr) return false;
        if (qv_web_open(std::max(clientWidth, 1), std::max(clientHeight, 1),
                        title != nullptr ? title : "") == 0) {
            return false;
        }
        window_ = hwnd;
        shown_ = Shown{};
        return true;
    }

    void DestroyNativeWindow(HWND hwnd) override {
        if (hwnd == nullptr || hwnd != window_) return;
        qv_web_close();
        window_ = nullptr;
        captured_ = false;
    }

    void ShowNativeWindow(HWND hwnd, int cmdShow) override {
        if (hwnd != window_ || window_ == nullptr) return;
        qv_web_show(cmdShow != SW_HIDE ? 1 : 0);
    }

    void SetNativeCapture(HWND hwnd, bool captured) override {
        if (hwnd != window_ || window_ == nullptr || captured == captured_) return;
        captured_ = captured;
        qv_web_set_capture(captured ? 1 : 0);
    }

    void PumpEvents(int timeoutMs) override {
        int record[kRecordInts] = {};
        if (timeoutMs > 0 && !Deliver(record)) qv_web_wait_event(timeoutMs);
        while (Deliver(record)) {
        }
    }

    bool CanWaitForEvents() const override { return true; }

    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        const int bpp = BytesPerPixel(frame.format);
        if (hwnd != window_ || window_ == nullptr || bpp == 0 || frame.pixels == nullptr ||
            frame.width <= 0 || frame.height <= 0) {
            return false;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * bpp;
        if (frame.pitchBytes < rowBytes) return false;
        const bool ok = SendChangedRows(frame, bpp, rowBytes);
        // The browser gets its turn; the loop goes on at its next frame.
        qv_web_wait_frame();
        return ok;
    }

    win32::DisplayInfo Display() const override {
        int size[2] = {};
        qv_web_display(size);
        // The page cannot know the refresh rate without waiting for frames;
        // presents are paced by the browser's animation frames anyway.
        return win32::DisplayInfo{size[0], size[1], 60, win32::PixelFormat::X8R8G8B8};
    }

    // Present itself waits for the browser's next frame.
    bool PacesPresents() const override { return false; }

private:
    bool Deliver(int* record) {
        if (qv_web_poll_event(record) == 0) return false;
        const HWND hwnd = window_;
        if (hwnd == nullptr) return true;
        switch (record[0]) {
            case kMove: win32::NotifyMouseMove(hwnd, record[1], record[2]); break;
            case kButton:
                win32::NotifyMouseButton(hwnd, record[1], record[2] != 0, record[3], record[4]);
                break;
            case kWheel: win32::NotifyMouseWheel(hwnd, record[1], record[2], record[3]); break;
            case kResize: win32::NotifyResize(hwnd, SIZE_RESTORED, record[1], record[2]); break;
            case kMinimize: win32::NotifyResize(hwnd, SIZE_MINIMIZED, 0, 0); break;
            case kRestore: win32::NotifyResize(hwnd, SIZE_RESTORED, record[1], record[2]); break;
            case kCaptureLost:
                if (captured_) {
                    captured_ = false;
                    win32::NotifyCaptureLost(hwnd);
                }
                break;
            default: break;
        }
        return true;
    }

    // Compares the frame with what the canvas shows and sends the band of
    // rows that differ (all of them when the canvas lost its picture).
    bool SendChangedRows(const win32::FrameImage& frame, int bpp, std::size_t rowBytes) {
        const bool rgba = qv_web_wants_rgba() != 0;
        bool whole = qv_web_canvas_stale() != 0;
        if (shown_.width != frame.width || shown_.height != frame.height ||
            shown_.bytesPerPixel != bpp) {
            shown_.width = frame.width;
            shown_.height = frame.height;
            shown_.bytesPerPixel = bpp;
            shown_.source.assign(rowBytes * frame.height, 0);
            shown_.rgba.clear();
            whole = true;
        }
        if (rgba && shown_.rgba.size() != static_cast<std::size_t>(frame.width) * frame.height * 4) {
            shown_.rgba.assign(static_cast<std::size_t>(frame.width) * frame.height * 4, 0);
            whole = true;
        }
        const auto* src = static_cast<const std::uint8_t*>(frame.pixels);
        int first = -1;
        int last = -1;
        for (int y = 0; y < frame.height; ++y, src += frame.pitchBytes) {
            std::uint8_t* kept = shown_.source.data() + rowBytes * y;
            if (!whole && RowsEqual(kept, src, rowBytes)) continue;
            std::memcpy(kept, src, rowBytes);
            if (rgba) RowToRgba(src, frame.width, bpp, shown_.rgba.data() + std::size_t{4} * frame.width * y);
            if (first < 0) first = y;
            last = y;
        }
        if (first < 0) return true;  // the canvas already shows this frame
        const void* pixels = rgba ? static_cast<const void*>(shown_.rgba.data())
                                  : static_cast<const void*>(shown_.source.data());
        if (qv_web_present(pixels, frame.width, frame.height, first, last - first + 1, bpp) == 0) {
            shown_.width = 0;  // unknown now: send it all next time
            return false;
        }
        return true;
    }

    HWND window_ = nullptr;
    bool captured_ = false;
    Shown shown_;
};

}  // namespace

std::unique_ptr<win32::Backend> MakeBackend() { return std::make_unique<WebBackend>(); }

}  // namespace web
