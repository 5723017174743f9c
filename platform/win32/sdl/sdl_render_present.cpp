// Presenting on Wayland: through a renderer of the window's own, whose
// buffer has the window's device pixels. SDL's window surface there stays
// at the window's logical size whatever the output's scale, so a frame at
// device pixels could only be shown shrunk and scaled up again by the
// compositor; a renderer's output is the buffer itself (SDL_WINDOW_ALLOW_HIGHDPI).
//
// The texture keeps the last frame. A frame that says where it differs
// from it (FrameImage::damage) updates only those rectangles, and one that
// is unchanged on a window that shows it costs nothing; the renderer then
// copies the whole texture to its buffer (stretched, nearest pixel, only
// while a frame of the old size meets a window of the new) and presents.
#include "sdl_backend_impl.h"

#include <frame_pixels.h>

namespace sdl {

bool SdlBackend::MakeRenderer(NativeWindow* w, std::string* error) {
    // No vsync: presents are paced by the device (PresentPacing::Device).
    w->renderer = SDL_CreateRenderer(w->window, -1, 0);
    if (w->renderer == nullptr) {
        *error = SDL_GetError();
        return false;
    }
    return true;
}

bool SdlBackend::PresentRendered(NativeWindow* w, const win32::FrameImage& frame, Uint32 format) {
    if (w->texture == nullptr || w->textureWidth != frame.width || w->textureHeight != frame.height ||
        w->textureFormat != format) {
        if (w->texture != nullptr) SDL_DestroyTexture(w->texture);
        w->texture = SDL_CreateTexture(w->renderer, format, SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        w->painted = false;
        if (w->texture == nullptr) return false;
        w->textureWidth = frame.width;
        w->textureHeight = frame.height;
        w->textureFormat = format;
        SDL_SetTextureBlendMode(w->texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(w->texture, SDL_ScaleModeNearest);
    }
    const auto bpp = static_cast<std::size_t>(win32::BytesPerPixel(frame.format));
    const auto* pixels = static_cast<const unsigned char*>(frame.pixels);
    const int pitch = static_cast<int>(frame.pitchBytes);
    if (w->painted && frame.damage.known) {
        RECT damage[win32::FrameDamage::kMaxRects];
        const int count = win32::ClippedDamage(frame, damage);
        if (count == 0 && !w->stale) return true;  // the window already shows this frame
        for (int i = 0; i < count; ++i) {
            const RECT& r = damage[i];
            const SDL_Rect rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
            const unsigned char* at = pixels + static_cast<std::size_t>(r.top) * frame.pitchBytes + r.left * bpp;
            if (SDL_UpdateTexture(w->texture, &rect, at, pitch) != 0) {
                w->painted = false;
                return false;
            }
        }
    } else {
        w->painted = false;  // until the texture holds this frame
        if (SDL_UpdateTexture(w->texture, nullptr, pixels, pitch) != 0) return false;
    }
    w->painted = true;
    Repaint(w);
    return true;  // the texture holds the frame whether or not the compositor took it
}

void SdlBackend::Repaint(NativeWindow* w) {
    if (w->renderer == nullptr || w->texture == nullptr || !w->painted) return;
    w->stale = true;  // until the copy goes through
    if (SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr) != 0) return;
    SDL_RenderPresent(w->renderer);
    w->stale = false;
}

}  // namespace sdl
