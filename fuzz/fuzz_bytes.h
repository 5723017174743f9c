// Reads a fuzzer's bytes front to back as the values a harness needs. Past
// the end every read gives 0, so any input, even an empty one, is a valid
// (if short) run; seeds can be written by hand in that same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// For the harness's own checks over whole images: coverage of their loops
// means nothing and, traced compare by compare, would cost most of the time.
#if defined(__clang__)
#define QV_FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define QV_FUZZ_NO_COVERAGE
#endif

namespace qvfuzz {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return pos_ >= size_; }

    std::uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
    std::uint32_t U32() {
        const std::uint32_t lo = U16();
        return lo | (static_cast<std::uint32_t>(U16()) << 16);
    }
    std::uint64_t U64() {
        const std::uint64_t lo = U32();
        return lo | (static_cast<std::uint64_t>(U32()) << 32);
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    bool Bool() { return (U8() & 1) != 0; }

    // 0 .. n-1.
    unsigned Below(unsigned n) { return n == 0 ? 0 : U8() % n; }

    // A float that is often one of the values that break arithmetic: one
    // byte picks a special value, or says the next four are raw bits.
    float Float() {
        static const float kSpecial[] = {
            0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 100.0f, -100.0f,
            1e38f, -1e38f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
            1e-40f, -1e-40f, std::numeric_limits<float>::min(), 1e-30f, 1e7f, 65535.0f,
            0.999999f, 1.000001f};
        constexpr unsigned kCount = sizeof kSpecial / sizeof kSpecial[0];
        const std::uint8_t pick = U8();
        if (pick < kCount) return kSpecial[pick];
        if (pick < 128) return static_cast<float>(static_cast<int>(pick) - 64) * 0.25f;
        const std::uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace qvfuzz
