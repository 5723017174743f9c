/*
 * Turns a run of pictures into a looping GIF through giflib, holding the newest frame back so that
 * repeats can lengthen it before it is written. Add compares a frame with pending_; when they
 * differ, WritePending stores the part of the held frame that differs from shown_, and the new
 * frame takes its place. The calls run Start, Add as often as needed, then Finish, which writes
 * the last held frame before the file is renamed into place. An Add that fails leaves the recorder
 * active, so its caller has to call Abandon.
 */
#include "gif_recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace replay {
namespace {

constexpr int kMaxDelay = 65535;  // the field is 16 bits

// A short count is how giflib learns that a write failed; it then returns GIF_ERROR from the call
// that caused it.
int WriteToStream(GifFileType* gif, const GifByteType* data, int length) {
    auto* stream = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(length), stream));
}

std::string GifError(const std::string& what, int code) {
    // giflib returns null for a code it does not know, which must not reach the string
    // concatenation.
    const char* text = GifErrorString(code);
    return what + ": " + (text != nullptr ? text : "giflib error");
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel where the two differ; the whole
// picture when there is nothing before.
Rect Changed(const Image& before, const Image& after) {
    if (before.empty()) return Rect{0, 0, after.width, after.height};
    // The bounds start inside out, so the first differing pixel sets all four, and right is still
    // -1 when no pixel differs. Both pictures must have the same size, which Add enforces.
    int left = after.width, right = -1, top = after.height, bottom = -1;
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            if (before.at(x, y) == after.at(x, y)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return Rect{0, 0, 1, 1};  // same picture: one pixel keeps the timing
    // Both edges are inclusive, hence the + 1: differences in columns 3 to 7 give a width of 5.
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

// Palette and indices for a rectangle: exact when it has at most 256 colours,
// a 6 x 6 x 6 colour cube (nearest colour, no dithering) otherwise.
struct Indexed {
    std::vector<GifColorType> palette;
    std::vector<GifPixelType> pixels;  // row after row
};

GifColorType Color(std::uint32_t argb) {
    return GifColorType{static_cast<GifByteType>(argb >> 16), static_cast<GifByteType>(argb >> 8),
                        static_cast<GifByteType>(argb)};
}

// Gives each new colour the next palette slot. On false the palette is half filled, but pixels
// already has the rectangle's size, which IndexByCube relies on.
bool IndexExactly(const Image& image, const Rect& r, Indexed* out) {
    std::unordered_map<std::uint32_t, GifPixelType> index;
    out->pixels.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
    std::size_t i = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            // The alpha byte is dropped so that it cannot split one colour into two palette
            // entries.
            const std::uint32_t c = image.at(x, y) & 0x00FFFFFFu;
            auto found = index.find(c);
            if (found == index.end()) {
                // Refuses the 257th colour before it is added, so the largest index is 255 and
                // fits a GifPixelType.
                if (index.size() == 256) return false;
                found = index.emplace(c, static_cast<GifPixelType>(out->palette.size())).first;
                out->palette.push_back(Color(c));
            }
            out->pixels[i++] = found->second;
        }
    }
    return true;
}

void IndexByCube(const Image& image, const Rect& r, Indexed* out) {
    out->palette.clear();
    // Entry c is red * 36 + green * 6 + blue with each level 0 to 5, and a level is worth 51.
    // Entry 100 has levels 2, 4, 4, so its colour is 102, 204, 204. The index computed below must
    // use the same weights.
    for (int c = 0; c < 216; ++c) {
        out->palette.push_back(GifColorType{static_cast<GifByteType>(c / 36 * 51),
                                            static_cast<GifByteType>(c / 6 % 6 * 51),
                                            static_cast<GifByteType>(c % 6 * 51)});
    }
    std::size_t i = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            const std::uint32_t c = image.at(x, y);
            // Adding 127 before the division by 255 rounds to the nearest level: 127 gives 762 /
            // 255 = 2 (102), while 128 gives 767 / 255 = 3 (153).
            const int red = static_cast<int>((c >> 16) & 0xFF) * 5 + 127;
            const int green = static_cast<int>((c >> 8) & 0xFF) * 5 + 127;
            const int blue = static_cast<int>(c & 0xFF) * 5 + 127;
            out->pixels[i++] = static_cast<GifPixelType>(red / 255 * 36 + green / 255 * 6 + blue / 255);
        }
    }
}

}  // namespace

GifRecorder::~GifRecorder() { Abandon(); }

bool GifRecorder::Start(const std::string& path, int delayCs, std::string* error) {
    FilePlace place;
    if (!PlaceOfPath(path, &place, error)) {
        *error = "cannot create " + path + ": " + *error;
        return false;
    }
    return Start(place, delayCs, error);
}

bool GifRecorder::Start(const FilePlace& place, int delayCs, std::string* error) {
    // Drops a recording still in progress and resets the counters, so every GIF starts from an
    // empty shown_ and its first frame is stored whole.
    Abandon();
    const std::string& path = place.shown;
    file_ = std::make_unique<PendingFile>(place);
    if (file_->stream() == nullptr) {
        *error = "cannot create " + path + ": " + file_->error();
        file_.reset();
        return false;
    }
    path_ = path;
    // The lower bound also keeps a zero or negative delay out of the sums Add makes.
    delay_ = std::clamp(delayCs, 1, kMaxDelay);
    return true;
}

// Called from WritePending for the first frame, because the screen size must be written before any
// picture and is not known at Start.
bool GifRecorder::WriteHeader(int width, int height, std::string* error) {
    // The GIF header stores width and height in 16 bits each.
    if (width > 65535 || height > 65535) {
        *error = "picture too large for a GIF";
        return false;
    }
    int code = 0;
    gif_ = EGifOpen(file_->stream(), WriteToStream, &code);
    if (gif_ == nullptr) {
        *error = GifError("cannot start the GIF", code);
        return false;
    }
    // Extension blocks, used here for looping and frame delays, belong to GIF89a, so the version
    // is set before the header goes out.
    EGifSetGifVersion(gif_, true);
    if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) == GIF_ERROR) {
        *error = GifError("cannot write the GIF header", gif_->Error);
        return false;
    }
    // NETSCAPE2.0 application block: loop forever.
    static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // A sub-block id of 1, then the loop count as two bytes, low byte first; a count of 0 means no
    // end.
    static const GifByteType kLoopForever[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kApplication, kApplication) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
        *error = GifError("cannot write the GIF header", gif_->Error);
        return false;
    }
    return true;
}

bool GifRecorder::Add(const Image& frame, std::string* error) {
    if (!active()) {
        *error = "no GIF is being recorded";
        return false;
    }
    // An empty picture counts as success and changes nothing, so it adds no time to the held frame
    // either.
    if (frame.empty()) return true;
    if (!pending_.empty() && (frame.width != pending_.width || frame.height != pending_.height)) {
        *error = "the window changed size while recording " + path_ + " (" +
                 std::to_string(pending_.width) + " x " + std::to_string(pending_.height) + " to " +
                 std::to_string(frame.width) + " x " + std::to_string(frame.height) + ")";
        return false;
    }
    // At a delay of 4, three equal frames become one lasting 12. When the sum would pass the
    // 16-bit field, the held frame is written and the equal one is held as a new frame, which
    // Changed then reduces to one pixel.
    if (!pending_.empty() && frame.argb == pending_.argb && pendingDelay_ + delay_ <= kMaxDelay) {
        pendingDelay_ += delay_;
        return true;
    }
    if (!pending_.empty() && !WritePending(error)) return false;
    pending_ = frame;
    pendingDelay_ = delay_;
    return true;
}

bool GifRecorder::WritePending(std::string* error) {
    if (gif_ == nullptr && !WriteHeader(pending_.width, pending_.height, error)) return false;

    const Rect r = Changed(shown_, pending_);
    Indexed indexed;
    if (!IndexExactly(pending_, r, &indexed)) IndexByCube(pending_, r, &indexed);
    // Five colours give a map of 8 and a single colour gives 2; neither way of indexing yields
    // more than 256, so the loop ends there at the latest.
    int mapSize = 2;  // giflib wants a power of two
    while (mapSize < static_cast<int>(indexed.palette.size())) mapSize *= 2;
    // GifMakeMapObject reads mapSize entries, so the palette is padded to that length; no pixel
    // refers to the padding.
    indexed.palette.resize(static_cast<std::size_t>(mapSize), GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(mapSize, indexed.palette.data());
    if (map == nullptr) {
        *error = "out of memory for a GIF palette";
        return false;
    }

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;  // later frames draw over this one
    control.UserInputFlag = false;
    control.DelayTime = pendingDelay_;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);

    bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_ERROR &&
              EGifPutImageDesc(gif_, r.x, r.y, r.width, r.height, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < r.height; ++y) {
        ok = EGifPutLine(gif_, indexed.pixels.data() + static_cast<std::size_t>(y) * r.width, r.width) != GIF_ERROR;
    }
    // Freed before ok is looked at, so both outcomes release it; giflib keeps its own copy for the
    // image.
    GifFreeMapObject(map);
    if (!ok) {
        *error = GifError("cannot write " + path_, gif_->Error);
        return false;
    }
    // The next rectangle is measured against this picture, so it may change only once the frame
    // has been written in full.
    shown_ = pending_;
    ++framesWritten_;
    return true;
}

bool GifRecorder::Finish(std::string* error) {
    if (!active()) {
        *error = "no GIF is being recorded";
        return false;
    }
    if (pending_.empty()) {
        *error = "no frame was presented while recording " + path_;
        Abandon();
        return false;
    }
    if (!WritePending(error)) {
        Abandon();
        return false;
    }
    int code = 0;
    const int closed = EGifCloseFile(gif_, &code);
    // Cleared before the result is checked, so that Abandon does not close the same handle again.
    gif_ = nullptr;
    if (closed == GIF_ERROR) {
        *error = GifError("cannot finish " + path_, code);
        Abandon();
        return false;
    }
    // Read after giflib has written the trailer and before Commit closes the stream, since bytes()
    // is 0 without one.
    const long total = file_->bytes();
    if (!file_->Commit()) {
        *error = "cannot write " + path_ + ": " + file_->error();
        Abandon();
        return false;
    }
    finishedBytes_ = total;
    file_.reset();
    pending_ = Image{};
    shown_ = Image{};
    return true;
}

// May be called in any state and more than once. giflib is closed first because closing still
// writes through the stream that file_ owns. finishedBytes_ is left alone and keeps the size from
// the last successful Finish.
void GifRecorder::Abandon() {
    if (gif_ != nullptr) {
        int code = 0;
        EGifCloseFile(gif_, &code);  // frees giflib's state; the bytes are dropped below
        gif_ = nullptr;
    }
    if (file_ != nullptr) {
        file_->Discard();
        file_.reset();
    }
    pending_ = Image{};
    shown_ = Image{};
    pendingDelay_ = 0;
    framesWritten_ = 0;
}

}  // namespace replay
