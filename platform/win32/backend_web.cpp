// The page's canvas as the one native window. The page's half
// (backend_web.js) turns DOM events into a queue of small records that
// PumpEvents reads and reports through Notify*; it never calls into the
// program, which may be suspended inside a Present at that moment.
//
// Present keeps a copy of the frame it last sent. When the device says what
// changed since the frame before (FrameImage::damage), only that is copied
// and sent, and an unchanged frame costs nothing; otherwise rows equal to the
// copy are not sent again. A hidden page is a window nothing can be seen of:
// its frames are neither copied nor sent.
//
// When a frame goes to the canvas, and how long Present takes, is the rule
// every backend follows (pacing::PresentPacer::Step, present_pacing.h), on the
// page's clock: a change after a quiet spell goes at once; one that comes
// sooner is held until the refresh after the one that shows the last change,
// and events meanwhile wait with it: the loop then takes them and draws a
// newer frame, which takes the held one's place (the copy holds the newest
// frame, and what the canvas has not got yet is kept as rectangles). A frame
// that changes nothing takes no refresh. On the page a sleep of the rule
// ends at an animation frame (the program is woken inside the one it draws
// for, so what it puts shows at that refresh), a change put outside one
// takes the refresh of the next (web_pacing.h). An unchanged frame, like a
// hidden page, waits for the next event with no timer and no animation
// frame: an idle page costs the browser nothing.
#include <frame_pixels.h>
#include <web_backend.h>
#include <window_dpi.h>
#include <web_pacing.h>

#include "web_events.h"

#include <emscripten.h>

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
void qv_web_wait_event(int timeoutMs);  // suspends (Asyncify); no timer when negative
void qv_web_wait_frame();               // suspends (Asyncify)
// Suspends (Asyncify) into the first animation frame at or after untilMs,
// counted from the refresh the last put showed at when afterShown.
void qv_web_wait_refresh(double untilMs, int afterShown);
double qv_web_clock();                  // ms; inside an animation frame, its time
double qv_web_refresh_ms();             // the measured refresh period; 0: not yet
double qv_web_shown_at();               // the refresh the last put showed at; < 0: not come yet
int qv_web_events_queued();
int qv_web_every_frame();               // the benchmark asks for the old pacing
int qv_web_canvas_stale();
int qv_web_page_hidden();
int qv_web_wants_rgba();
// rects: rectCount times x, y, width, height, inside the frame.
int qv_web_present(const void* pixels, int width, int height, const int* rects, int rectCount,
                   int bytesPerPixel);
void qv_web_display(int* widthHeight);
}

namespace web {
namespace {

static_assert(kWheelDelta == WHEEL_DELTA, "the page's wheel notch is the window layer's");

// The window on the canvas, for CanvasWindow.
HWND g_canvasWindow = nullptr;

std::int64_t Nanoseconds(double ms) { return static_cast<std::int64_t>(ms * 1e6); }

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
        const std::uint32_t p =
            win32::WidenR5G6B5(static_cast<std::uint16_t>(src[0] | src[1] << 8));
        dst[0] = static_cast<std::uint8_t>(p >> 16);
        dst[1] = static_cast<std::uint8_t>(p >> 8);
        dst[2] = static_cast<std::uint8_t>(p);
        dst[3] = 0xFF;
    }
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
        if (g_canvasWindow == window_) g_canvasWindow = nullptr;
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
        g_canvasWindow = hwnd;
        shown_ = Shown{};
        shownValid_ = false;
        pending_.clear();
        everyFrame_ = qv_web_every_frame() != 0;
        pacing_.Reset();
        return true;
    }

    void DestroyNativeWindow(HWND hwnd) override {
        if (hwnd == nullptr || hwnd != window_) return;
        qv_web_close();
        window_ = nullptr;
        g_canvasWindow = nullptr;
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
        if (timeoutMs != 0 && !Deliver(record)) qv_web_wait_event(timeoutMs);
        while (Deliver(record)) {
        }
    }

    bool CanWaitForEvents() const override { return true; }

    bool Present(HWND hwnd, const win32::FrameImage& frame) override {
        const int bpp = win32::BytesPerPixel(frame.format);
        if (hwnd != window_ || window_ == nullptr || bpp == 0 || frame.pixels == nullptr ||
            frame.width <= 0 || frame.height <= 0) {
            return false;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * bpp;
        if (frame.pitchBytes < rowBytes) return false;
        Send(frame, bpp, rowBytes);
        if (everyFrame_) {
            // Before: shown at once, then the next animation frame, whatever
            // arrives meanwhile.
            const bool ok = Flush();
            qv_web_wait_frame();
            return ok;
        }
        pacing_.Presenting(Nanoseconds(emscripten_get_now()));
        const pacing::FrameChange change =
            pending_.empty() ? pacing::FrameChange::None : pacing::FrameChange::Pixels;
        // The rule's sleeps end at animation frames, where it is asked again.
        bool slept = false;
        pacing::PaceStep step = pacing_.Step(change, Page());
        while (step.sleepUntil > Page().now) {
            const web::RefreshWait wait = pacing_.SleepFor(step);
            qv_web_wait_refresh(static_cast<double>(wait.until) / 1e6, wait.afterShown ? 1 : 0);
            slept = true;
            step = pacing_.Step(change, Page());
        }
        if (change == pacing::FrameChange::None) {
            // Nothing new for the canvas: no refresh is taken. Events that
            // came while it slept are for the program now; else it waits,
            // with no timer, for the next one.
            if (qv_web_events_queued() == 0) qv_web_wait_event(-1);
            return true;
        }
        if (slept && qv_web_events_queued() != 0) {
            // A held frame: the loop draws a newer one of those events first,
            // which takes this one's place.
            pacing_.GaveWay(Nanoseconds(emscripten_get_now()));
            return true;
        }
        Flush();
        pacing_.Put(Page());  // the refresh it takes
        return true;
    }

    // A hidden page's frames never reach Present, where the loop hands the
    // browser its turn, so the turn is taken here: the loop rests until the
    // page shows again (or another event comes).
    bool NativeWindowVisible(HWND hwnd) override {
        if (hwnd != window_ || window_ == nullptr) return false;
        if (qv_web_page_hidden() == 0) return true;
        if (everyFrame_) qv_web_wait_frame();  // a hidden page gets none
        else qv_web_wait_event(-1);
        return false;
    }

    win32::DisplayInfo Display() const override {
        int size[2] = {};
        qv_web_display(size);
        // The page cannot know the refresh rate without waiting for frames;
        // presents are paced by the browser's animation frames anyway.
        return win32::DisplayInfo{size[0], size[1], win32::kFallbackRefreshHz, win32::PixelFormat::X8R8G8B8};
    }

    // Present itself paces what reaches the canvas.
    win32::PresentPacing Pacing() const override { return win32::PresentPacing::Backend; }

private:
    // What the page knows now, for the rule.
    static web::PageTime Page() {
        const double shownAt = qv_web_shown_at();
        return web::PageTime{Nanoseconds(qv_web_clock()), Nanoseconds(qv_web_refresh_ms()),
                             shownAt < 0 ? -1 : Nanoseconds(shownAt)};
    }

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
            case kResize:
                // The scale first, as WM_DPICHANGED comes before the new WM_SIZE.
                win32::NotifyDpi(hwnd, static_cast<UINT>(record[3]));
                win32::NotifyResize(hwnd, SIZE_RESTORED, record[1], record[2]);
                break;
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

    // What the canvas shows is kept as the frame's own bytes and, for the
    // 2D presenter, as RGBA. A new size or format starts both afresh.
    bool Reshape(const win32::FrameImage& frame, int bpp, std::size_t rowBytes, bool rgba) {
        bool fresh = false;
        if (shown_.width != frame.width || shown_.height != frame.height || shown_.bytesPerPixel != bpp) {
            shown_.width = frame.width;
            shown_.height = frame.height;
            shown_.bytesPerPixel = bpp;
            // The old copies go before the new ones are made, whatever their
            // sizes, so the allocator can reuse their memory: the page's
            // WebAssembly memory can grow but never shrink.
            std::vector<std::uint8_t>().swap(shown_.source);
            std::vector<std::uint8_t>().swap(shown_.rgba);
            shown_.source.assign(rowBytes * frame.height, 0);
            fresh = true;
        }
        const std::size_t rgbaBytes = static_cast<std::size_t>(frame.width) * frame.height * 4;
        if (rgba && shown_.rgba.size() != rgbaBytes) {
            shown_.rgba.assign(rgbaBytes, 0);
            fresh = true;
        }
        return fresh;
    }

    // Copies a rectangle of the frame into what the canvas shows.
    void Keep(const win32::FrameImage& frame, int bpp, bool rgba, const RECT& r) {
        win32::CopyRect(frame, r, shown_.source.data(), static_cast<std::size_t>(frame.width) * bpp);
        if (!rgba) return;
        const auto* src = static_cast<const std::uint8_t*>(frame.pixels) +
                          static_cast<std::size_t>(r.top) * frame.pitchBytes + static_cast<std::size_t>(r.left) * bpp;
        for (int y = r.top; y < r.bottom; ++y, src += frame.pitchBytes) {
            RowToRgba(src, r.right - r.left, bpp,
                      shown_.rgba.data() + (static_cast<std::size_t>(frame.width) * y + r.left) * 4);
        }
    }

    // Takes what differs from the frame before into the copy and notes it for
    // the canvas: the damage when the copy holds the frame it is relative
    // to, else the band of rows that differ (all of them when the canvas lost
    // its picture).
    void Send(const win32::FrameImage& frame, int bpp, std::size_t rowBytes) {
        const bool rgba = qv_web_wants_rgba() != 0;
        const bool stale = qv_web_canvas_stale() != 0;
        const bool whole = Reshape(frame, bpp, rowBytes, rgba) || stale || !shownValid_;
        shownValid_ = false;  // until the copy holds this frame
        if (whole) pending_.clear();  // all of it is sent
        int rects[4 * win32::FrameDamage::kMaxRects];
        int count = 0;
        if (!whole && frame.damage.known) {
            RECT damage[win32::FrameDamage::kMaxRects];
            const int damaged = win32::ClippedDamage(frame, damage);
            for (int i = 0; i < damaged; ++i) {
                const RECT& r = damage[i];
                Keep(frame, bpp, rgba, r);
                const int at = 4 * count++;
                rects[at] = r.left;
                rects[at + 1] = r.top;
                rects[at + 2] = r.right - r.left;
                rects[at + 3] = r.bottom - r.top;
            }
        } else {
            const win32::RowBand band = win32::ChangedRows(
                frame.pixels, frame.pitchBytes, shown_.source.data(), rowBytes, rowBytes, frame.height,
                whole, [&](int y) { Keep(frame, bpp, rgba, RECT{0, y, frame.width, y + 1}); });
            if (!band.empty()) {
                rects[0] = 0;
                rects[1] = band.first;
                rects[2] = frame.width;
                rects[3] = band.rows();
                count = 1;
            }
        }
        for (int i = 0; i < count; ++i) {
            const int* r = rects + 4 * i;
            Pend(RECT{r[0], r[1], r[0] + r[2], r[1] + r[3]});
        }
        shownValid_ = true;  // the copy holds this frame
    }

    // Notes a part of the copy the canvas has not got yet. Frames replaced
    // before they reached the canvas add theirs: a few rectangles, else
    // their bounding box.
    void Pend(const RECT& r) {
        auto inside = [](const RECT& a, const RECT& b) {
            return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
        };
        for (const RECT& p : pending_) {
            if (inside(r, p)) return;
        }
        std::erase_if(pending_, [&](const RECT& p) { return inside(p, r); });
        if (pending_.size() < static_cast<std::size_t>(win32::FrameDamage::kMaxRects)) {
            pending_.push_back(r);
            return;
        }
        RECT box = r;
        for (const RECT& p : pending_) {
            box.left = std::min(box.left, p.left);
            box.top = std::min(box.top, p.top);
            box.right = std::max(box.right, p.right);
            box.bottom = std::max(box.bottom, p.bottom);
        }
        pending_.assign(1, box);
    }

    // Puts what the canvas has not got of the copy; all of it when the canvas
    // lost its picture meanwhile.
    bool Flush() {
        const RECT all{0, 0, shown_.width, shown_.height};
        if (qv_web_canvas_stale() != 0) pending_.assign(1, all);
        if (pending_.empty()) return true;
        int rects[4 * win32::FrameDamage::kMaxRects];
        int count = 0;
        for (const RECT& r : pending_) {
            rects[4 * count] = r.left;
            rects[4 * count + 1] = r.top;
            rects[4 * count + 2] = r.right - r.left;
            rects[4 * count + 3] = r.bottom - r.top;
            ++count;
        }
        const bool rgba = qv_web_wants_rgba() != 0;
        const void* pixels = rgba ? static_cast<const void*>(shown_.rgba.data())
                                  : static_cast<const void*>(shown_.source.data());
        if (qv_web_present(pixels, shown_.width, shown_.height, rects, count, shown_.bytesPerPixel) == 0) {
            // What the canvas holds is not known: the next frame is sent
            // whole. The frame itself is held in the copy, so it was taken.
            shownValid_ = false;
            pending_.assign(1, all);
            return true;
        }
        pending_.clear();
        return true;
    }

    HWND window_ = nullptr;
    bool captured_ = false;
    Shown shown_;
    bool shownValid_ = false;  // shown_ holds the frame last presented
    std::vector<RECT> pending_;  // parts of shown_ the canvas has not got yet
    bool everyFrame_ = false;    // the old pacing, for the benchmark
    web::PagePacing pacing_;
};

}  // namespace

std::unique_ptr<win32::Backend> MakeBackend() { return std::make_unique<WebBackend>(); }

HWND CanvasWindow() { return g_canvasWindow; }

}  // namespace web
