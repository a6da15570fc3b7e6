// The immediate power-mode test: STANDBY IMMEDIATE commanded and CHECK
// POWER MODE watched for standby, the drive woken after each attempt.
#pragma once
#include "disk_test_base.h"

class DiskPowerModeImmediateTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    void RunAttempts();
    // True when the drive reported standby within its polls; *stopped when
    // the test was asked to stop meanwhile.
    bool SpinDown(bool* stopped);
    void SpinUp(bool poll);
};
