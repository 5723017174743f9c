// Runs of one repeated pixel value: the core of clears and flat spans.
#pragma once

#include <cstddef>
#include <cstdint>

namespace raster::detail {

// Streaming stores write around the caches: for fills far larger than the
// caches they avoid reading every line before overwriting it, for smaller
// ones they only push data out that is about to be used again.
bool ShouldStream(std::size_t bytes);

// `dst` must be aligned to its element size. With `streaming`, call
// FinishStreaming() once the last run is written.
void Fill32(std::uint32_t* dst, std::size_t count, std::uint32_t value, bool streaming);
void Fill16(std::uint16_t* dst, std::size_t count, std::uint16_t value, bool streaming);
void FinishStreaming();

}  // namespace raster::detail
