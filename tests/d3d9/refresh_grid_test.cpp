// When a paced Present returns: on a fixed grid of refreshes, never before
// the interval since the last one is over, and never later than needed.
#include <present_pacing.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using pacing::NextRefresh;

struct RefreshCase {
    const char* what;
    std::int64_t now, last, period;
    int intervals;
    std::int64_t expected;
};

void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.what; }

class RefreshCases : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(RefreshCases, LandsOnTheExpectedRefresh) {
    const RefreshCase& c = GetParam();
    EXPECT_EQ(NextRefresh(c.now, c.last, c.period, c.intervals), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefreshCases,
    ::testing::Values(
        RefreshCase{"a new device waits for the next refresh only", 1005, 0, 10, 1, 1010},
        RefreshCase{"a new device exactly on a refresh takes the one after", 1010, 0, 10, 1, 1020},
        RefreshCase{"a quick frame: one period after the last", 101, 100, 10, 1, 110},
        RefreshCase{"interval two skips a refresh", 101, 100, 10, 2, 120},
        RefreshCase{"interval four", 103, 100, 10, 4, 140},
        RefreshCase{"a late frame takes the next refresh, no catching up", 157, 100, 10, 1, 160},
        RefreshCase{"late under interval two: the interval still holds", 111, 100, 10, 2, 120},
        RefreshCase{"last deadline off the grid (rate changed): rounds up", 106, 105, 10, 1, 120}),
    [](const auto& testCase) { return std::to_string(testCase.index); });

// Over many random states: after `now`, on the grid, the interval kept, and
// the refresh before it would not have done.
TEST(RefreshGrid, TheFirstRefreshAfterNowThatKeepsTheInterval) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t period = 1 + static_cast<std::int64_t>(random() % 50000000);
        const int intervals = 1 + static_cast<int>(random() % 4);
        const std::int64_t now = static_cast<std::int64_t>(random() % (std::int64_t{1} << 50));
        std::int64_t last = 0;
        if (random() % 4 != 0) {
            // Usually a grid point a few periods around now; sometimes off it.
            const std::int64_t back = static_cast<std::int64_t>(random() % 6) - 1;
            last = (now / period - back) * period + (random() % 8 == 0 ? 1 : 0);
            if (last <= 0) last = period;
        }
        const std::int64_t next = NextRefresh(now, last, period, intervals);
        ASSERT_GT(next, now) << i;
        ASSERT_EQ(next % period, 0) << i;
        if (last > 0) {
            ASSERT_GE(next, last + intervals * period) << i;
        }
        const std::int64_t before = next - period;
        const bool beforeWouldDo = before > now && (last == 0 || before >= last + intervals * period);
        ASSERT_FALSE(beforeWouldDo) << i << ": " << before << " was already good enough";
    }
}

}  // namespace
