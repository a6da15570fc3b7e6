// The volume loopback to microphone test: the recorded level of the loop
// rises with each volume step.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_loopback.h"

class VolumeLoopbackToMicTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;
    bool CheckVolumeStep();

private:
    std::unique_ptr<ZVXSpinButton> retries_, minPower_;
    std::unique_ptr<ZVXCheckBox> masterVolume_, direct_;
    std::unique_ptr<ZVXEditText> userPrompt_;
    uint32_t volumeLine_ = kLineMicIn;
    double previousL_ = 0, previousR_ = 0;
};
