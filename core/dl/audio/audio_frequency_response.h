// The frequency response test: tones of 500 Hz to 10 kHz through the loop,
// each channel's level within the range set.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_loopback.h"

class FrequencyResponseTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    // Measures the tone in the buffer: 0 or the failing key.
    uint16_t MeasureTone(double frequency);
    std::unique_ptr<ZVXSpinButton> retries_, minPower_, dynamicPower_;
    std::unique_ptr<ZVXCheckBox> extFreq_, direct_;
    std::unique_ptr<ZVXEditText> userPrompt_;
    double minL_ = 200, maxL_ = 0, minR_ = 200, maxR_ = 0;
    double minLevel_ = 0, range_ = 0;
};
