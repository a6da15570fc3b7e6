// The charge level test: a charge outside the Min and Max limits driven
// into them, through the BIOS charge control where it reaches the battery,
// else by the operator's adapter.
#pragma once
#include <cstdint>
#include <memory>

#include "batt_test_base.h"

class ChargeLevelTest : public BatteryBaseTest {
public:
    using BatteryBaseTest::BatteryBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    const ZVXSpinButton* MaxControl() const { return max_.get(); }
    const ZVXSpinButton* MinControl() const { return min_.get(); }
    const ZVXSpinButton* RuntimeControl() const { return runtime_.get(); }
    int32_t UpperLimit() const { return upper_; }
    int32_t LowerLimit() const { return lower_; }

private:
    int32_t upper_ = 80, lower_ = 40;
    std::unique_ptr<ZVXCheckBox> userPrompt_;
    std::unique_ptr<ZVXSpinButton> max_, min_, runtime_;
};

// The charge level's goal: where a charge outside [lower, upper] is driven
// to and for how long (seconds) at most.
struct ChargeGoal {
    bool charging = false;
    int32_t target = 0;
    uint32_t duration = 0;
};
ChargeGoal ChargeGoalFor(int32_t charge, int32_t lower, int32_t upper, uint32_t runTime);
