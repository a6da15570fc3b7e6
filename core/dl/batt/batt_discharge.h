// The charge/discharge test: with a run time, the machine stays on its
// battery that long; without one, a cycle that charges and discharges (or
// discharges and charges) by three percent, through the BIOS charge control
// where it reaches the battery, else by the operator's adapter.
#pragma once
#include <cstdint>
#include <memory>

#include "batt_test_base.h"

class BatteryDischargeTest : public BatteryBaseTest {
public:
    using BatteryBaseTest::BatteryBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RuntimeControl() const { return runtime_.get(); }

private:
    int32_t TimedCheck(uint32_t runTime, bool prompt);
    int32_t Cycle(CBiosAccess* bios, bool prompt);

    std::unique_ptr<ZVXCheckBox> userPrompt_;
    std::unique_ptr<ZVXSpinButton> runtime_;
};
