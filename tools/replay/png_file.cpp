/*
 * Turns an Image into an RGB PNG on a stream or at a path, and reads a PNG back into packed
 * pixels. Writing goes from WritePng through a PendingFile to EncodePng, which sets up libpng and
 * hands the row loop to Encode, the one frame that calls setjmp. A libpng error travels by long
 * jump from OnError to Encode, its text left in an ErrorSink that EncodePng owns. Reading uses
 * libpng's simplified interface, which reports failure by return value instead of a jump.
 */
#include "png_file.h"

#include "pending_file.h"

#include <png.h>

#include <csetjmp>
#include <cerrno>
#include <cstring>
#include <vector>

namespace replay {
namespace {

// Largest side accepted when reading, as for the device's surfaces.
constexpr png_uint_32 kMaxSide = 16384;

// Plain fixed storage, so filling it on the way to the jump allocates nothing and leaves no
// destructor to skip.
struct ErrorSink {
    char message[200];
};

// libpng requires that its error handler not return, so this one jumps to the setjmp in Encode.
// The text is copied first because it may sit in a libpng stack frame that the jump discards;
// anything past 199 characters is cut.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message != nullptr ? message : "libpng error");
    png_longjmp(png, 1);
}

// Without a handler libpng would print its warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<std::FILE*>(png_get_io_ptr(png));
    // png_error does not return, so a short write, as on a full disk, ends the encode like any
    // other libpng error.
    if (std::fwrite(data, 1, length, stream) != length) png_error(png, std::strerror(errno));
}

void FlushBytes(png_structp png) {
    auto* stream = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fflush(stream) != 0) png_error(png, std::strerror(errno));
}

// Every libpng call of a write; a libpng error jumps out of it.
void EncodeUnguarded(png_structp png, png_infop info, std::FILE* stream, const Image& image,
                     png_bytep row) {
    png_set_write_fn(png, stream, WriteBytes, FlushBytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The pointer runs on from row to row with no stride, which relies on the exact size check in
    // EncodePng. A pixel 0xFF102030 becomes the bytes 10 20 30 (hex); the top byte is dropped.
    const std::uint32_t* pixel = image.argb.data();
    for (int y = 0; y < image.height; ++y) {
        png_bytep out = row;
        for (int x = 0; x < image.width; ++x, ++pixel) {
            *out++ = static_cast<png_byte>(*pixel >> 16);
            *out++ = static_cast<png_byte>(*pixel >> 8);
            *out++ = static_cast<png_byte>(*pixel);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
}

// The jump lands here, in a frame that holds nothing with a destructor and
// no local changed after setjmp.
bool Encode(png_structp png, png_infop info, std::FILE* stream, const Image& image, png_bytep row) {
    // setjmp returns 0 when first called and nonzero when OnError jumps back; the structs are then
    // still the caller's to destroy.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    EncodeUnguarded(png, info, stream, image, row);
    return true;
}

}  // namespace

std::string EncodePng(std::FILE* stream, const Image& image) {
    if (stream == nullptr) return "no stream to write to";
    // The signs are tested first, as a negative side would turn into a huge value in the casts.
    if (image.width <= 0 || image.height <= 0 ||
        image.argb.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        return "no picture to write";
    }
    // Held here and not in Encode, so that a jump skips no destructor. A width of 640 needs 1920
    // bytes.
    std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
    ErrorSink sink{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
    if (png == nullptr) return "libpng could not start (out of memory)";
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "libpng could not start (out of memory)";
    }
    const bool ok = Encode(png, info, stream, image, row.data());
    // Reached after success and after a jump alike. The message outlives the structs because the
    // sink is a local of this function.
    png_destroy_write_struct(&png, &info);
    if (!ok) return std::string("libpng: ") + sink.message;
    return {};
}

std::string WritePng(const std::string& path, const Image& image) {
    FilePlace place;
    std::string error;
    if (!PlaceOfPath(path, &place, &error)) return "cannot create " + path + ": " + error;
    return WritePng(place, image);
}

std::string WritePng(const FilePlace& place, const Image& image) {
    const std::string& path = place.shown;
    // Each return before Commit leaves the file uncommitted, so a half-written picture is not put
    // at the path.
    PendingFile file(place);
    if (file.stream() == nullptr) return "cannot create " + path + ": " + file.error();
    std::string problem = EncodePng(file.stream(), image);
    if (!problem.empty()) return "cannot write " + path + ": " + problem;
    if (!file.Commit()) return "cannot write " + path + ": " + file.error();
    return {};
}

std::string ReadPng(const std::string& path, Image* out) {
    *out = Image{};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return "cannot read " + path + ": " + image.message;
    }
    // Checked before the buffer is sized: at the limit it takes 16384 x 16384 x 3 = 805306368
    // bytes, which still fits 32 bits.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        return "cannot read " + path + ": picture larger than 16384 x 16384";
    }
    // Set after the header is read, this asks libpng to convert whatever the file holds to three
    // bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        return "cannot read " + path + ": " + message;
    }
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->argb.resize(static_cast<std::size_t>(image.width) * image.height);
    // Bytes 10 20 30 (hex) become 0xFF102030, the alpha byte being set to opaque.
    for (std::size_t i = 0; i < out->argb.size(); ++i) {
        out->argb[i] = 0xFF000000u | (std::uint32_t{rgb[3 * i]} << 16) |
                       (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    }
    return {};
}

}  // namespace replay
