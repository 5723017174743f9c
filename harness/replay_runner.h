// Runs a script in this process, as quorvalene-replay does, and hands back
// the result and the state lines as parsed JSON.
#pragma once

#include "json.h"

#include <png_file.h>
#include <random.h>
#include <replay_run.h>
#include <script.h>
#include <win32_backend.h>
#include <win32_testing.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace replay_test {

// What one run left behind: its result, and one entry in `states` for each log line that parsed,
// in the order written. Both stay at their defaults when the script is refused.
struct Replay {
    replay::RunResult result;
    std::vector<Json> states;
};

inline Replay RunScript(const std::string& text, const std::string& outDir,
                        const std::string& shotLast = "", const std::string& gifAll = "") {
    Replay replay;
    replay::ParsedScript script = replay::ParseScript(text);
    EXPECT_TRUE(script.ok) << script.error.line << ": " << script.error.reason;
    // EXPECT_TRUE records the failure but does not stop the function, so a refused script has to
    // leave here.
    if (!script.ok) return replay;

    win32::ResetForTesting();
    scene::SeedRand(1);  // as every fresh run of the tool starts
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* log = open_memstream(&buffer, &size);
    replay::RunOptions options;
    options.outDir = outDir;
    options.log = log;
    options.shotLast = shotLast;
    options.gifAll = gifAll;
    replay.result = replay::RunReplay(std::move(script.commands), options);
    // The memory stream sets `buffer` and `size` reliably only on a flush or close, so the log is
    // closed before they are read. The buffer then belongs to the caller, who frees it once the
    // string has copied it.
    std::fclose(log);
    std::istringstream lines(std::string(buffer, size));
    std::free(buffer);
    for (std::string line; std::getline(lines, line);) {
        std::optional<Json> json = ParseJson(line);
        EXPECT_TRUE(json.has_value()) << "not JSON: " << line;
        // A line that is not JSON fails the test and is skipped, so later states move up by one.
        if (json) replay.states.push_back(std::move(*json));
    }
    return replay;
}

inline replay::Image Shot(const std::string& path) {
    replay::Image image;
    // A read error fails the test, yet the image is still returned.
    const std::string error = replay::ReadPng(path, &image);
    EXPECT_EQ(error, "");
    return image;
}

// "#AARRGGBB" as a number.
inline std::uint32_t Color(const Json& text) {
    return static_cast<std::uint32_t>(std::strtoul(text.get<std::string>().c_str() + 1, nullptr, 16));
}

}  // namespace replay_test
