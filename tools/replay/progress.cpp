/*
 * Keeps one terminal line current by rewriting it in place, and erases it on request or on
 * destruction. Due tells the caller when to call Show, and Show restarts the interval that Due
 * measures. With a null stream they do nothing.
 */
#include "progress.h"

namespace replay {
namespace {

constexpr auto kShowEvery = std::chrono::milliseconds(250);

// 1536 bytes give "1.5 kB"; from 1048576 bytes on the unit changes, starting at "1.0 MB".
std::string Bytes(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return text;
}

}  // namespace

// start_ is declared before shown_, so it is already set here, and the first interval counts from
// construction.
Progress::Progress(std::FILE* out, std::uint64_t totalFrames)
    : out_(out), total_(totalFrames), shown_(start_) {}

Progress::~Progress() { Clear(); }

std::string Progress::Line(std::uint64_t frames, std::uint64_t total, double seconds,
                           std::uint64_t bytes) {
    char text[160];
    std::snprintf(text, sizeof text, "quorvalene-replay: frame %llu of %llu, %.0f s, %s written",
                  static_cast<unsigned long long>(frames), static_cast<unsigned long long>(total),
                  seconds, Bytes(bytes).c_str());
    return text;
}

bool Progress::Due() const {
    // Nothing at all for a run shorter than the first interval.
    return out_ != nullptr && std::chrono::steady_clock::now() - shown_ >= kShowEvery;
}

void Progress::Show(std::uint64_t frames, std::uint64_t bytes) {
    if (out_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Back to the line's start, the line, then erase what a longer one left.
    std::fprintf(out_, "\r%s\033[K", Line(frames, total_, seconds, bytes).c_str());
    // The line has no newline, so a buffered stream could hold it back without this.
    std::fflush(out_);
    showing_ = true;
}

void Progress::Clear() {
    // Skipped when no line is up, so Clear can be called repeatedly.
    if (out_ == nullptr || !showing_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    showing_ = false;
}

}  // namespace replay
