// The fast LED test: drive A's motor light blinked at the controller's
// digital output register a random number of times for the operator to
// count.
#pragma once
#include <cstdint>

#include "disk_test_base.h"

class DisketteFastLEDTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DisketteFastLEDTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // 0 retries, 1 blinks, 2 wait

private:
    // Blinks drive A's motor light a random 1..max times; the count.
    int32_t Blink(int32_t max, int32_t wait, bool* terminated);

    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[3] = {};
};
