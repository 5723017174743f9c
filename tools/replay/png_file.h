// PNG files: the tool writes 8-bit RGB through libpng's full interface, every
// libpng error caught and reported; reading is for comparing pictures.
#pragma once

#include "file_place.h"
#include "image.h"

#include <cstdio>
#include <string>

namespace replay {

// Writes `image` to `path` through a temporary file in the same folder.
// Empty on success, otherwise why it failed (and no file is left behind).
std::string WritePng(const std::string& path, const Image& image);
std::string WritePng(const FilePlace& place, const Image& image);

// Encodes `image` onto an open stream. Empty on success, otherwise why.
std::string EncodePng(std::FILE* stream, const Image& image);

// Reads any PNG libpng understands into 0xFFRRGGBB pixels (alpha dropped).
std::string ReadPng(const std::string& path, Image* out);

}  // namespace replay
