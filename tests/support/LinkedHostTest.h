// For suites that link the plug-in's layers into the test: the plug-in's
// host table points at the stand-in, and every test starts and ends with a
// clean host.
#pragma once

#include <gtest/gtest.h>

class LinkedHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
