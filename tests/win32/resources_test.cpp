#include "recording_window.h"

#include <climits>

namespace win32test {
namespace {

TEST_F(WindowTest, StockResourcesTheFrameworkAsksFor) {
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    // Asking twice must give the same handle.
    EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, nullptr), nullptr);
    EXPECT_EQ(LoadCursorA(GetModuleHandleA(nullptr), IDC_ARROW), nullptr)
        << "the program has no cursor resources of its own";

    HGDIOBJ black = GetStockObject(BLACK_BRUSH);
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    EXPECT_NE(black, nullptr);
    EXPECT_NE(white, nullptr);
    EXPECT_NE(black, white);
    for (int id : {-1, 99, INT_MAX}) EXPECT_EQ(GetStockObject(id), nullptr) << id;

    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
}

TEST_F(WindowTest, RectHelpersRefuseNull) {
    EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(AdjustWindowRect(nullptr, WS_OVERLAPPEDWINDOW, FALSE));
    EXPECT_FALSE(GetClientRect(MakeWindow(), nullptr));
    RECT r;
    ASSERT_TRUE(SetRect(&r, -1, 2, -3, 4));
    EXPECT_EQ(r.left, -1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, -3);
    EXPECT_EQ(r.bottom, 4);
}

// The frame is added outward, so edges already at INT_MIN or INT_MAX would overflow if simply
// moved. They must stay put, and the call still succeeds.
TEST_F(WindowTest, AdjustWindowRectSaturatesAtTheEdgesOfTheRange) {
    RECT r;
    SetRect(&r, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    ASSERT_TRUE(AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, TRUE));
    EXPECT_EQ(r.left, INT_MIN);
    EXPECT_EQ(r.top, INT_MIN);
    EXPECT_EQ(r.right, INT_MAX);
    EXPECT_EQ(r.bottom, INT_MAX);
}

}  // namespace
}  // namespace win32test
