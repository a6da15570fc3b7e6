// The drive reset of the reset tests: the drive reset, a failure reported
// under its device type.
#pragma once
#include <cstdint>

#include "disk_test_base.h"

class ResetTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    // The body after StartTest: 1 passed, 0 failed, -1 aborted.
    int32_t RunReset();
};
