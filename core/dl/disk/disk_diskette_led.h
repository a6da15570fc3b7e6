// The diskette drive's LED test: the motor light blinked by bursts of
// reads, counted by the operator in the factory, confirmed as lit (Yes)
// elsewhere.
#pragma once
#include "disk_led_blink.h"

class DisketteLEDTest : public LEDTest {
public:
    using LEDTest::LEDTest;
    ~DisketteLEDTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // 0 retries, 1 blinks, 2 wait

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[3] = {};
};
