// The total noise test: silence played into the loop-back fixture, the line
// input's highest short-term level against a limit.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

class TotalNoiseTest : public MeasurementTest {
public:
    using MeasurementTest::MeasurementTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;
    // The largest mean absolute deviation from 128 of the first two frames
    // of each 8-byte group of the recording (8-bit stereo); the last group
    // is left out.
    int32_t MeasurePeakLevel();
    static int32_t PeakLevel(const uint8_t* bytes, size_t length);

private:
    std::unique_ptr<ZVXSpinButton> retries_, noiseLevel_;
    std::unique_ptr<ZVXCheckBox> direct_;
};
