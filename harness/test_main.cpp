// The one GoogleTest main of every test binary. Before each test it clears
// the fault plans and call records of the software device, forgets every
// window, class and queued message, installs a fresh headless backend and
// puts devices back in the deferred mode the program runs, so no test sees
// what an earlier one left (a test of the eager device sets it itself). A test that needs another backend
// (SDL, a scripted one) installs it in its own body.
#include <d3d9_device_mode.h>
#include <d3d9_faults.h>
#include <win32_testing.h>

#include <gtest/gtest.h>

namespace {

class FreshPlatformPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& /*test*/) override {
        d3d9fault::Clear();
        d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Deferred);
        headless::Install();
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshPlatformPerTest);
    return RUN_ALL_TESTS();
}
