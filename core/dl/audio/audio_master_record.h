// The master record test: 1 kHz at three volumes, the spread of four other
// tones, and the second harmonic, through the loop.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_loopback.h"

class MasterRecordTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;
    bool CheckVolumeStep(int step);
    bool CheckFrequencyStep(int index);
    bool CheckHarmonic();

private:
    std::unique_ptr<ZVXSpinButton> retries_, minPower_, dynamicPower_, harmonic_;
    std::unique_ptr<ZVXCheckBox> masterVolume_, extFreq_, direct_;
    std::unique_ptr<ZVXEditText> userPrompt_;
    uint32_t volumeLine_ = kLineMicIn;
    double minPwr_ = 0;
    double previousL_ = 0, previousR_ = 0, primaryL_ = 0, primaryR_ = 0;
    double minL_ = 0, maxL_ = 0, minR_ = 0, maxR_ = 0;
    int32_t dynamic_ = 0, harDist_ = 0;
    // The middle volume step's recording, whose 1 kHz levels are the
    // primary ones: its second harmonic is measured in it.
    std::vector<uint8_t> primaryRecording_;
};
