// The LED and cable test: the LED held lit by reads while the operator
// says whether it lit.
#pragma once
#include "disk_led_blink.h"

class DiskLEDCableTest : public LEDTest {
public:
    using LEDTest::LEDTest;
    ~DiskLEDCableTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // MaxRetries, LedOnTime
    // Holds the LED lit for the on-time; false when asked to stop.
    bool LightLed(int32_t seconds);

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[2] = {};
};
