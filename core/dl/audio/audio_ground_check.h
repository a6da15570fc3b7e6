// The loop-back fixture's ground check: no fault bit of a jack set at the
// relay board.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

class GroundCheckTest : public MeasurementTest {
public:
    using MeasurementTest::MeasurementTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    // 1 when no fault bit is set, else 0 and the jack's key.
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    std::unique_ptr<ZVXSpinButton> retries_;
    std::unique_ptr<ZVXCheckBox> muteCdOut_;
};
