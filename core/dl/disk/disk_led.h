// The hard drive's LED test: the operator counts the blinks.
#pragma once
#include "disk_led_blink.h"

class DiskLEDTest : public LEDTest {
public:
    using LEDTest::LEDTest;
    ~DiskLEDTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // MaxRetries, MaxBlinks, WaitTime

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[3] = {};
};
