// The level checks of the two mute tests over the first 1500 bytes of a
// recording.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_loopback.h"

class MuteTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;

protected:
    // Every measured channel below MinPwr(dB), or every one at least it.
    bool Silent();
    bool Heard();
    // 0 when the recording is heard (wantTone) or silent as wanted, else
    // notMet.
    uint16_t Judged(bool wantTone, uint16_t notMet);
    void Levels(double* left, double* right, bool* stereo);
    std::unique_ptr<ZVXSpinButton> retries_, minPower_;
    std::unique_ptr<ZVXCheckBox> direct_;
};
