// The microphone noise test: a recording of the microphone (or line) input
// in silence, its noise below the limit.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

class MicNoiseTest : public MeasurementTest {
public:
    using MeasurementTest::MeasurementTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    std::unique_ptr<ZVXSpinButton> retries_, minPower_;
    std::unique_ptr<ZVXCheckBox> lineNoise_, direct_;
};
