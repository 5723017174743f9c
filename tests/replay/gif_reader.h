// Decodes a GIF into the full pictures a viewer would show, frame by frame,
// with each frame's delay.
#pragma once

#include <image.h>

#include <gif_lib.h>

#include <string>
#include <vector>

namespace replay_test {

// ReadGif lets giflib load the whole file, paints each saved image over one running canvas and
// copies that canvas into GifMovie. So frames[i] is the full picture after image i, including what
// earlier images left around a smaller one, and delays[i] is its time on screen. When decoding
// fails part-way, the movie can already hold size, loop flag and frames, so callers must check the
// returned text first.
struct GifMovie {
    int width = 0;
    int height = 0;
    bool loops = false;  // has the NETSCAPE2.0 loop block
    std::vector<replay::Image> frames;
    std::vector<int> delays;  // centiseconds
};

// Empty string on success.
inline std::string ReadGif(const std::string& path, GifMovie* movie) {
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (gif == nullptr) return GifErrorString(code);
    if (DGifSlurp(gif) == GIF_ERROR) {
        // The text is taken before DGifCloseFile, which frees gif and its Error field.
        const std::string error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &code);
        return error;
    }
    movie->width = gif->SWidth;
    movie->height = gif->SHeight;
    // Opaque black, so a pixel that no image has covered reads as 0xFF000000.
    replay::Image canvas{gif->SWidth, gif->SHeight,
                         std::vector<std::uint32_t>(static_cast<std::size_t>(gif->SWidth) * gif->SHeight, 0xFF000000u)};
    std::string error;
    for (int i = 0; i < gif->ImageCount && error.empty(); ++i) {
        const SavedImage& frame = gif->SavedImages[i];
        for (int e = 0; e < frame.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = frame.ExtensionBlocks[e];
            // The block's bytes carry no terminator, so the length is checked and exactly 11 are
            // compared.
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0") {
                movie->loops = true;
            }
        }
        const GifImageDesc& d = frame.ImageDesc;
        // An image's own palette wins over the file's global one.
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        // The canvas write below has no check of its own: on a 40-wide canvas, Left 35 with Width
        // 10 would reach 45.
        if (map == nullptr || d.Left + d.Width > canvas.width || d.Top + d.Height > canvas.height) {
            error = "frame without colours or outside the screen";
            break;
        }
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int index = frame.RasterBits[y * d.Width + x];
                if (index >= map->ColorCount) {
                    error = "index outside the palette";
                    break;
                }
                const GifColorType c = map->Colors[index];
                canvas.argb[static_cast<std::size_t>(d.Top + y) * canvas.width + d.Left + x] =
                    0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
            }
        }
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        movie->frames.push_back(canvas);
        movie->delays.push_back(control.DelayTime);
    }
    DGifCloseFile(gif, &code);
    return error;
}

}  // namespace replay_test
