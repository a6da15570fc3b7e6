// The harmonic distortion test: the second harmonic of a 1 kHz tone through
// the loop against the limit, and the channels' difference.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_loopback.h"

class HarmonicDistortionTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;
    int32_t Analyze(uint16_t* key);

private:
    std::unique_ptr<ZVXSpinButton> retries_, minPower_, harmonic_, channelDiff_;
    std::unique_ptr<ZVXCheckBox> direct_;
    std::unique_ptr<ZVXEditText> userPrompt_;
};
