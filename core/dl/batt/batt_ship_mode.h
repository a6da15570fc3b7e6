// The shipping mode test: the battery sent to its shipping mode through the
// BIOS battery command channel, after the warning box when it is checked.
#pragma once
#include <memory>

#include "batt_test_base.h"

class ShippingModeTest : public BatteryBaseTest {
public:
    using BatteryBaseTest::BatteryBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXCheckBox> warningBox_;
};
