// Reading presented frames, for the backends that show them: how wide a
// pixel is, what a 16-bit pixel looks like on a 32-bit screen, which part of
// the frame its damage covers and which rows differ from what a window
// already shows. One copy, so every backend shows a frame the same way.
#pragma once

#include <win32_backend.h>

#include <cstddef>
#include <cstdint>

namespace win32 {

// Bytes one pixel of `format` takes; 0 for Unknown.
int BytesPerPixel(PixelFormat format);

// A 5:6:5 pixel as opaque 0xFFRRGGBB, widened as a display does: each
// channel's top bits repeat into its low ones, so black stays 0x00 and
// full stays 0xFF.
std::uint32_t WidenR5G6B5(std::uint16_t pixel);

// The frame's damage rectangles cut to the frame (at most
// FrameDamage::kMaxRects of them), leaving out those with nothing inside.
// How many are left; 0 when the frame is the one shown before.
int ClippedDamage(const FrameImage& frame, RECT (&rects)[FrameDamage::kMaxRects]);

// Copies rectangle `r` of the frame (already cut to it, as ClippedDamage
// leaves it) to the same place in a picture of the frame's size and format
// whose rows are `dstPitch` bytes apart.
void CopyRect(const FrameImage& frame, const RECT& r, void* dst, std::size_t dstPitch);

// True when `bytes` bytes at `a` and `b` are the same. Faster than the C
// library's memcmp where that goes byte by byte (the browser build).
bool BytesEqual(const void* a, const void* b, std::size_t bytes);

// Rows `first` to `last` of a frame, both included; empty until a row is added.
struct RowBand {
    int first = -1;
    int last = -1;

    bool empty() const { return first < 0; }
    int rows() const { return empty() ? 0 : last - first + 1; }
    void Add(int y) {
        if (first < 0) first = y;
        last = y;
    }
};

// Compares `rows` rows of `rowBytes` bytes of a frame with what a window
// shows, calls changed(y) for each row that differs (for every row when
// `all`) and returns the band from the first such row to the last.
template <typename Changed>
RowBand ChangedRows(const void* frame, std::size_t framePitch, const void* shown,
                    std::size_t shownPitch, std::size_t rowBytes, int rows, bool all,
                    Changed&& changed) {
    RowBand band;
    const auto* f = static_cast<const unsigned char*>(frame);
    const auto* s = static_cast<const unsigned char*>(shown);
    for (int y = 0; y < rows; ++y, f += framePitch, s += shownPitch) {
        if (!all && BytesEqual(f, s, rowBytes)) continue;
        changed(y);
        band.Add(y);
    }
    return band;
}

}  // namespace win32
