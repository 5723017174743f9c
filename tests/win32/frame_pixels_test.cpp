// The pixel helpers every backend shows frames with: 16-bit pixels widened
// to what a 32-bit screen shows, damage cut to the frame, and the rows that
// differ from what a window already shows.
#include <frame_pixels.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

struct WidenCase {
    std::uint16_t pixel;
    std::uint32_t argb;
};

void PrintTo(const WidenCase& c, std::ostream* os) { *os << "0x" << std::hex << c.pixel; }

class Widen565 : public ::testing::TestWithParam<WidenCase> {};

// Each channel's top bits repeat into its low ones: black and full stay at
// the ends of the range, and one step up is not lost.
TEST_P(Widen565, RepeatsTheTopBitsIntoTheLowOnes) {
    EXPECT_EQ(win32::WidenR5G6B5(GetParam().pixel), GetParam().argb)
        << std::hex << "pixel 0x" << GetParam().pixel;
}

INSTANTIATE_TEST_SUITE_P(Pixels, Widen565,
                         ::testing::Values(WidenCase{0x0000, 0xFF000000u},  // black
                                           WidenCase{0xFFFF, 0xFFFFFFFFu},  // white
                                           WidenCase{0xF800, 0xFFFF0000u},  // full red alone
                                           WidenCase{0x07E0, 0xFF00FF00u},  // full green alone
                                           WidenCase{0x001F, 0xFF0000FFu},  // full blue alone
                                           WidenCase{0x0821, 0xFF080408u},  // one step of each
                                           WidenCase{0x8410, 0xFF848284u},  // the top bit of each
                                           WidenCase{0x7BEF, 0xFF7B7D7Bu}));  // all but the top bit

struct DamageCase {
    const char* name;
    std::vector<RECT> rects;
    int rectCount;  // as the frame says; may be more than rects holds
    std::vector<RECT> clipped;
    int width = 320;  // the frame's size
    int height = 240;
};

std::ostream& operator<<(std::ostream& out, const DamageCase& c) { return out << c.name; }

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, IsCutToTheFrameAndEmptyRectanglesAreLeftOut) {
    const DamageCase& c = GetParam();
    win32::FrameImage frame;
    frame.width = c.width;
    frame.height = c.height;
    frame.damage.known = true;
    frame.damage.rectCount = c.rectCount;
    for (std::size_t i = 0; i < c.rects.size(); ++i) frame.damage.rects[i] = c.rects[i];
    RECT out[win32::FrameDamage::kMaxRects];
    const int count = win32::ClippedDamage(frame, out);
    ASSERT_EQ(count, static_cast<int>(c.clipped.size()));
    for (int i = 0; i < count; ++i) {
        const RECT& got = out[i];
        const RECT& want = c.clipped[static_cast<std::size_t>(i)];
        EXPECT_TRUE(got.left == want.left && got.top == want.top && got.right == want.right &&
                    got.bottom == want.bottom)
            << "rect " << i << ": " << got.left << "," << got.top << " - " << got.right << ","
            << got.bottom;
    }
}

const DamageCase kDamage[] = {
    {"Inside", {{10, 20, 30, 40}}, 1, {{10, 20, 30, 40}}},
    {"TheWholeFrame", {{0, 0, 320, 240}}, 1, {{0, 0, 320, 240}}},
    {"PastEveryEdge", {{-5, -7, 400, 300}}, 1, {{0, 0, 320, 240}}},
    {"ThroughTheLastColumnAndRow", {{300, 230, 321, 241}}, 1, {{300, 230, 320, 240}}},
    {"OneColumnAtTheRightEdge", {{319, 0, 320, 240}}, 1, {{319, 0, 320, 240}}},
    {"OneRowAtTheBottomEdge", {{0, 239, 320, 240}}, 1, {{0, 239, 320, 240}}},
    {"BeyondTheRightEdge", {{320, 0, 330, 10}}, 1, {}},
    {"AboveTheTop", {{0, -10, 10, 0}}, 1, {}},
    {"NoWidth", {{50, 50, 50, 60}}, 1, {}},
    {"Inverted", {{60, 60, 50, 50}}, 1, {}},
    {"LongExtremes", {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}}, 1, {{0, 0, 320, 240}}},
    {"EmptyOnesLeaveNoGap", {{0, 0, 0, 0}, {1, 2, 3, 4}, {500, 0, 600, 1}, {5, 6, 7, 8}}, 4,
     {{1, 2, 3, 4}, {5, 6, 7, 8}}},
    {"NoMoreThanTheFrameHolds", {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}, {3, 3, 4, 4}}, 9,
     {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}, {3, 3, 4, 4}}},
    {"ANegativeCount", {{0, 0, 1, 1}}, -1, {}},
    {"UnchangedFrame", {}, 0, {}},
    // Taller than wide: each side is cut by its own edge.
    {"TallNearTheBottom", {{10, 300, 50, 310}}, 1, {{10, 300, 50, 310}}, 240, 320},
    {"TallThroughTheBottom", {{0, 310, 240, 330}}, 1, {{0, 310, 240, 320}}, 240, 320},
    {"TallPastTheRightEdge", {{230, 0, 250, 10}}, 1, {{230, 0, 240, 10}}, 240, 320},
    {"TallBelowTheBottom", {{0, 320, 10, 330}}, 1, {}, 240, 320},
};

INSTANTIATE_TEST_SUITE_P(Rects, Damage, ::testing::ValuesIn(kDamage),
                         [](const auto& param) { return std::string(param.param.name); });

struct RowsCase {
    std::size_t rowBytes;
    std::size_t at;  // the byte of row 5 that differs
};

std::ostream& operator<<(std::ostream& out, const RowsCase& c) {
    return out << c.rowBytes << " bytes, at " << c.at;
}

class Rows : public ::testing::TestWithParam<RowsCase> {};

// One byte of one row differs, wherever it lies: in the wide steps of the
// compare, in its narrower ones or in the bytes left at the end of a row.
TEST_P(Rows, OneDifferentByteMakesItsRowTheBand) {
    const RowsCase& c = GetParam();
    constexpr int kRows = 9;
    const std::size_t pitch = c.rowBytes + 3;  // rows do not end where the next begins
    std::vector<unsigned char> shown(pitch * kRows, 0x5A);
    std::vector<unsigned char> frame = shown;
    frame[pitch * 5 + c.at] ^= 0x01;
    std::vector<int> changed;
    const win32::RowBand band = win32::ChangedRows(frame.data(), pitch, shown.data(), pitch, c.rowBytes,
                                                   kRows, false, [&](int y) { changed.push_back(y); });
    EXPECT_EQ(changed, std::vector<int>{5});
    EXPECT_EQ(band.first, 5);
    EXPECT_EQ(band.rows(), 1);
    // The bytes between rows are no part of them.
    frame[pitch * 5 + c.at] ^= 0x01;
    frame[pitch * 5 + c.rowBytes] ^= 0x01;
    EXPECT_TRUE(win32::ChangedRows(frame.data(), pitch, shown.data(), pitch, c.rowBytes, kRows, false,
                                   [](int) {})
                    .empty());
}

INSTANTIATE_TEST_SUITE_P(Bytes, Rows,
                         ::testing::Values(RowsCase{1, 0}, RowsCase{7, 6}, RowsCase{8, 7},
                                           RowsCase{9, 8}, RowsCase{63, 62}, RowsCase{64, 0},
                                           RowsCase{64, 63}, RowsCase{65, 64}, RowsCase{130, 17},
                                           RowsCase{130, 129}, RowsCase{1280, 1279}));

TEST(RowBand, RunsFromTheFirstChangedRowToTheLastOrOverEveryRowWhenAllCount) {
    constexpr std::size_t kRowBytes = 40;
    constexpr int kRows = 12;
    std::vector<unsigned char> shown(kRowBytes * kRows, 0);
    std::vector<unsigned char> frame = shown;
    frame[kRowBytes * 2 + 10] = 1;
    frame[kRowBytes * 9 + 39] = 1;
    std::vector<int> changed;
    const auto note = [&](int y) { changed.push_back(y); };
    const win32::RowBand band =
        win32::ChangedRows(frame.data(), kRowBytes, shown.data(), kRowBytes, kRowBytes, kRows, false, note);
    EXPECT_EQ(changed, (std::vector<int>{2, 9}));
    EXPECT_EQ(band.first, 2);
    EXPECT_EQ(band.last, 9);
    EXPECT_EQ(band.rows(), 8);

    changed.clear();
    const win32::RowBand all =
        win32::ChangedRows(shown.data(), kRowBytes, shown.data(), kRowBytes, kRowBytes, kRows, true, note);
    EXPECT_EQ(changed.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(all.first, 0);
    EXPECT_EQ(all.rows(), kRows);

    changed.clear();
    EXPECT_TRUE(win32::ChangedRows(shown.data(), kRowBytes, shown.data(), kRowBytes, kRowBytes, kRows, false,
                                   note)
                    .empty());
    EXPECT_TRUE(changed.empty());
}

}  // namespace
