// The permanent failure flag check: the battery's presence word through
// the BIOS battery command channel, its failure bit clear.
#pragma once
#include "batt_test_base.h"

class BatteryFailureCheckTest : public BatteryBaseTest {
public:
    using BatteryBaseTest::BatteryBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
