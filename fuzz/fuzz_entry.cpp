// libFuzzer's entry point for one harness, chosen at compile time
// (QV_FUZZ_HARNESS). A broken invariant is reported and aborts, so the
// fuzzer keeps the input as a crash.
#include "harnesses.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = qvfuzz::QV_FUZZ_HARNESS(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
