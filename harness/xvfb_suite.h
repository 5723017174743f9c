// A GoogleTest fixture whose suite shares one private X server: started
// before the suite's first test, stopped after its last, and checked before
// each test, so a server that did not come up fails every case with its reason.
#pragma once

#include <xvfb_session.h>

#include <gtest/gtest.h>

namespace testsupport {

class XvfbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb = new XvfbSession; }
    static void TearDownTestSuite() {
        delete xvfb;
        xvfb = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(xvfb->Running()) << xvfb->Error(); }

    static inline XvfbSession* xvfb = nullptr;
};

}  // namespace testsupport
