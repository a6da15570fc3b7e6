// The internal speaker test: bursts of a tone between random silences, the
// operator must answer while a burst sounds.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

class WaveIntSpkrTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t RunAttempt(plat::Window window, uint16_t* key, uint32_t* code);

private:
    // Sleeps 500 to 3000 ms, drawn from a generator seeded with the time.
    void RandomSilence();

    std::unique_ptr<WaveDevicePlay> player_;
    uint32_t volume_ = 0;
    std::unique_ptr<ZVXSpinButton> retries_, volumeSpin_;
    std::unique_ptr<ZVXCheckBox> direct_;
};
