// The internal loopback test: the output looped back inside the codec to
// the line or microphone input, its level within the limits, then, when
// asked, the noise with the loop input muted.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_loopback.h"

class IntLoopbackToLineTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    // The signal through the loop, then, when it passed and "LpbkNoise"
    // is checked, the noise with the loop input muted.
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;
    // One recording in signal or noise mode.
    int32_t RunLoop(plat::Window window, bool noise, uint32_t* code, uint16_t* key);

private:
    uint32_t loop_ = kLineLineIn;  // the input the loop comes back on
    bool noiseFailed_ = false;
    std::unique_ptr<ZVXSpinButton> retries_, maxPower_, minPower_, mainVol_, waveVol_, inVol_, noiseLevel_;
    std::unique_ptr<ZVXCheckBox> toMic_, noiseTest_, removePlux_, direct_;
    std::unique_ptr<ZVXEditText> userPrompt_, removePrompt_;
};
