// The program's entry: WinMain returns 0 whatever the loop's exit code.
#include <d3d9_faults.h>
#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(WinMain, ReturnsZeroWhateverTheLoopReturns) {
    PostQuitMessage(3);  // the loop ends at once with 3
    char cmdLine[] = "";
    EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, cmdLine, SW_SHOWDEFAULT), 0);
    // The frame and its device are gone again.
    EXPECT_EQ(d3d9fault::Live().devices, 0);
    EXPECT_EQ(d3d9fault::Live().vertexBuffers, 0);
}

TEST(WinMain, ReturnsZeroWhenCreationFails) {
    d3d9fault::FailCalls(d3d9fault::Op::CreateDevice, 3);
    char cmdLine[] = "";
    EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, cmdLine, SW_SHOWDEFAULT), 0);
}

}  // namespace
