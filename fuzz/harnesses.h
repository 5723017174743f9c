// The fuzz harnesses, one per input the program and its stand-ins must
// survive. Each runs one input and returns an empty string, or what broke
// (an invariant the input violated). Memory errors and undefined behaviour
// are left to the sanitizers. The libFuzzer entry points (fuzz_entry.cpp)
// and the corpus replay test (tests/reliability) share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvfuzz {

// Window messages, headless input, frames and clicks on a CMainFrame.
std::string RunMessageStream(const std::uint8_t* data, std::size_t size);
// raster::Draw and the clears, straight into guarded buffers.
std::string RunRaster(const std::uint8_t* data, std::size_t size);
// The device's drawing calls with arbitrary arguments.
std::string RunDevice(const std::uint8_t* data, std::size_t size);
// The replay tool's script parser.
std::string RunScriptParser(const std::uint8_t* data, std::size_t size);

}  // namespace qvfuzz
