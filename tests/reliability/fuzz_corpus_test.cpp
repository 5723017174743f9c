// Every input in fuzz/corpus/<target>/ (the seeds and what the fuzzers
// found, crashes once fixed included) through its harness, in the ordinary
// builds: what fuzzing found stays fixed without clang.
#include <harnesses.h>
#include <case_names.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;  // cases print as their names

struct Target {
    const char* name;
    std::string (*run)(const std::uint8_t*, std::size_t);
};

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputKeepsItsInvariants) {
    const std::filesystem::path folder = std::filesystem::path(QV_FUZZ_CORPUS_DIR) / GetParam().name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_GE(inputs.size(), 3u) << "a corpus of a few seeds at least";
    for (const auto& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::string problem =
            GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(problem, "") << path.filename();
    }
}

// fuzz/targets.txt, through the header CMake makes of it.
const Target kTargets[] = {
#define QV_FUZZ_TARGET(name, harness) {#name, qvfuzz::harness},
#include <fuzz_targets.inc>
#undef QV_FUZZ_TARGET
};
INSTANTIATE_TEST_SUITE_P(All, FuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A corpus folder of no target is never fuzzed nor replayed.
TEST(FuzzCorpusFolders, EachBelongsToATarget) {
    for (const auto& entry : std::filesystem::directory_iterator(QV_FUZZ_CORPUS_DIR)) {
        const std::string name = entry.path().filename().string();
        const bool known = std::any_of(std::begin(kTargets), std::end(kTargets),
                                       [&](const Target& t) { return name == t.name; });
        EXPECT_TRUE(known) << "fuzz/corpus/" << name << " is not in fuzz/targets.txt";
    }
}

}  // namespace
