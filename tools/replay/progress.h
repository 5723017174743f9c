// A sign of life for long replays: one line on a terminal, rewritten at most
// a few times a second, with the frames done of the script's total, the time
// taken and the bytes written so far.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace replay {

class Progress {
public:
    // `out` null: shows nothing.
    Progress(std::FILE* out, std::uint64_t totalFrames);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Whether a new line is due (shown, and a quarter second since the last).
    bool Due() const;
    void Show(std::uint64_t frames, std::uint64_t bytes);
    // Takes the line away, so what the tool prints next starts clean.
    void Clear();

    // The line as shown (without the terminal's control characters).
    static std::string Line(std::uint64_t frames, std::uint64_t total, double seconds,
                            std::uint64_t bytes);

private:
    std::FILE* out_;
    std::uint64_t total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shown_{};
    bool showing_ = false;
};

}  // namespace replay
