// Presenting: frames copied into the window surface and sent to the server.
// On X11 the window surface is SDL's shared-memory framebuffer, far cheaper
// for a small window than SDL's GL renderer; on Wayland, which has no such
// framebuffer, SDL backs it with a renderer texture (UseWindowSurfaceFor in
// sdl_display.cpp). SDL's vsync cannot be trusted here, so pacing is left
// to the device (PresentPacing::Device).
//
// The window surface is the only copy of a frame we keep. A frame that says
// where it differs from the last one (FrameImage::damage) has only those
// rectangles copied in and sent to the server, and one that is unchanged
// costs nothing; any other present copies the rows that differ from the
// surface and sends only those.
//
// Present's answer follows the contract in win32_backend.h: false only when
// the frame could not be put into the window surface. An update the server
// did not take leaves the window stale, and the next present or expose
// sends the whole surface again.
#include "sdl_backend_impl.h"

#include <frame_pixels.h>

#include <cstdint>
#include <cstring>

namespace sdl {
namespace {

Uint32 SdlFormat(win32::PixelFormat format) {
    switch (format) {
        case win32::PixelFormat::X8R8G8B8:
        case win32::PixelFormat::A8R8G8B8:  // alpha means nothing on screen
            return SDL_PIXELFORMAT_RGB888;
        case win32::PixelFormat::R5G6B5:
            return SDL_PIXELFORMAT_RGB565;
        default:
            return SDL_PIXELFORMAT_UNKNOWN;
    }
}

}  // namespace

bool SdlBackend::Present(HWND hwnd, const win32::FrameImage& frame) {
    NativeWindow* w = Find(hwnd);
    const Uint32 format = SdlFormat(frame.format);
    if (w == nullptr || format == SDL_PIXELFORMAT_UNKNOWN || frame.pixels == nullptr ||
        frame.width <= 0 || frame.height <= 0) {
        return false;
    }
    const auto bpp = static_cast<std::size_t>(win32::BytesPerPixel(frame.format));
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * bpp;
    if (frame.pitchBytes < rowBytes || frame.pitchBytes > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    if (w->renderer != nullptr) return PresentRendered(w, frame, format);
    // Remade by SDL after every size change; ask each time.
    SDL_Surface* target = SDL_GetWindowSurface(w->window);
    if (target == nullptr) return false;
    const bool sameShape = target->w == frame.width && target->h == frame.height &&
                           target->format->format == format;
    // The surface holds the frame before this one: the damage says all.
    if (sameShape && w->painted && frame.damage.known) {
        w->painted = CopyDamage(w, target, frame);
        return w->painted;
    }
    w->painted = false;  // until the surface holds this frame
    if (frame.completeWhole) frame.completeWhole();  // read whole below
    const bool ok = sameShape ? CopyChangedRows(w, target, frame, rowBytes)
                              : BlitWhole(w, target, frame, format);
    w->painted = ok;
    return ok;
}

// Same size and format: one pass compares each row with what the window
// surface holds and copies only the rows that differ; only the band of
// changed rows goes to the server.
bool SdlBackend::CopyChangedRows(NativeWindow* w, SDL_Surface* target,
                            const win32::FrameImage& frame, std::size_t rowBytes) {
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
    const auto* src = static_cast<const unsigned char*>(frame.pixels);
    auto* dst = static_cast<unsigned char*>(target->pixels);
    const std::size_t dstPitch = static_cast<std::size_t>(target->pitch);
    win32::RowBand band = win32::ChangedRows(
        src, frame.pitchBytes, dst, dstPitch, rowBytes, frame.height, false, [&](int y) {
            std::memcpy(dst + dstPitch * static_cast<std::size_t>(y),
                        src + frame.pitchBytes * static_cast<std::size_t>(y), rowBytes);
        });
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (w->stale) band = win32::RowBand{0, frame.height - 1};
    if (band.empty()) return true;  // the window already shows this frame
    w->stale = true;                // until the update goes through
    const SDL_Rect rect{0, band.first, frame.width, band.rows()};
    if (SDL_UpdateWindowSurfaceRects(w->window, &rect, 1) == 0) w->stale = false;
    return true;  // the surface holds the frame either way
}

// The damage rectangles go from the frame into the surface and to the
// server; an unchanged frame touches nothing.
bool SdlBackend::CopyDamage(NativeWindow* w, SDL_Surface* target, const win32::FrameImage& frame) {
    RECT damage[win32::FrameDamage::kMaxRects];
    const int count = win32::ClippedDamage(frame, damage);
    SDL_Rect rects[win32::FrameDamage::kMaxRects];
    for (int i = 0; i < count; ++i) {
        const RECT& r = damage[i];
        rects[i] = SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    if (count == 0 && !w->stale) return true;  // the window already shows this frame
    if (count > 0) {
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
        for (int i = 0; i < count; ++i) {
            win32::CopyRect(frame, damage[i], target->pixels, static_cast<std::size_t>(target->pitch));
        }
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    }
    const bool wasStale = w->stale;
    w->stale = true;  // until the update goes through
    const int rc = wasStale ? SDL_UpdateWindowSurface(w->window)
                            : SDL_UpdateWindowSurfaceRects(w->window, rects, count);
    if (rc == 0) w->stale = false;
    return true;  // the surface holds the frame either way
}

// Another size or format: SDL stretches or converts straight from the
// frame's pixels into the window surface.
bool SdlBackend::BlitWhole(NativeWindow* w, SDL_Surface* target, const win32::FrameImage& frame,
                      Uint32 format) {
    SDL_Surface*& source = w->source;
    if (source == nullptr || source->w != frame.width || source->h != frame.height ||
        source->format->format != format ||
        static_cast<std::size_t>(source->pitch) != frame.pitchBytes) {
        SDL_FreeSurface(source);
        // SDL only reads through it; the pointer is swapped per frame.
        source = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<void*>(frame.pixels), frame.width, frame.height,
            SDL_BITSPERPIXEL(format), static_cast<int>(frame.pitchBytes), format);
        if (source == nullptr) return false;
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    }
    source->pixels = const_cast<void*>(frame.pixels);
    w->stale = true;
    int rc;
    if (target->w == frame.width && target->h == frame.height) {
        rc = SDL_BlitSurface(source, nullptr, target, nullptr);
    } else {
        SDL_Rect whole{0, 0, target->w, target->h};
        rc = SDL_BlitScaled(source, nullptr, target, &whole);
    }
    source->pixels = nullptr;  // the frame is not ours to keep
    if (rc != 0) return false;
    if (SDL_UpdateWindowSurface(w->window) == 0) w->stale = false;
    return true;  // the surface holds the frame either way
}

}  // namespace sdl
