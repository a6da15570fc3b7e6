// The time-out power-mode test: the drive's standby timer set, the drive
// left without commands for its period (the keyboard off meanwhile) and
// found in standby; the timer is always left off and the drive awake.
#pragma once
#include <cstdint>

#include "disk_test_base.h"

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
