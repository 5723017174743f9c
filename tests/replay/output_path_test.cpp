// The rule for names a script writes to: they stay inside the output folder.
#include "printable.h"

#include <output_path.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    std::string name;
    const char* reason;  // null: accepted; otherwise a part of the message
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << '"' << replay_test::Printable(c.name) << '"';
}

const NameCase kNames[] = {
    {"a.png", nullptr},
    {"dir/sub/a.png", nullptr},
    {"./a.png", nullptr},
    {"a..b.png", nullptr},   // ".." only matters as a whole component
    {"..a.png", nullptr},
    {"a.png.png", nullptr},
    {"", "missing"},
    {"/a.png", "absolute"},
    {"//a.png", "absolute"},
    {"../a.png", "'..'"},
    {"a/../b.png", "'..'"},  // refused even though it would land inside
    {"a/..", "'..'"},
    {"..", "'..'"},
    {".png", "after a name"},
    {"dir/.png", "after a name"},
    {"a.PNG", "must end in .png"},
    {"a.png/", "must end in .png"},
    {"a.gif", "must end in .png"},
    {"a\\..\\b.png", "backslash"},
    {"a\tb.png", "control character"},
    {"a\nb.png", "control character"},
    {std::string("a\0b.png", 7), "control character"},
    {"a\x7f.png", "control character"},
    {std::string(1100, 'x') + ".png", "longer than 1024"},
};

class OutputNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputNameTest, AcceptedOnlyInsideTheFolder) {
    const NameCase& c = GetParam();
    const std::string problem = replay::CheckOutputName(c.name, ".png");
    if (c.reason == nullptr) {
        EXPECT_EQ(problem, "") << c.name;
    } else {
        EXPECT_NE(problem.find(c.reason), std::string::npos) << "'" << c.name << "': " << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, OutputNameTest, ::testing::ValuesIn(kNames));

TEST(OutputNameRuleTest, ExtensionIsTheCallers) {
    EXPECT_EQ(replay::CheckOutputName("demo.gif", ".gif"), "");
    EXPECT_NE(replay::CheckOutputName("demo.png", ".gif"), "");
}

}  // namespace
