// Power-mode tests of an IDE hard drive: standby commanded at once and
// watched on CHECK POWER MODE, and standby reached by the drive's own timer.
#pragma once
#include <cstdint>

#include "disk_tests.h"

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

class DiskPowerModeTimeOutTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    static constexpr uint8_t kStandbyTimer = 14;  // 70 seconds
    static constexpr uint32_t kWaitSeconds = 79;

private:
    void RunTimeOut();
    void Wake();
};
