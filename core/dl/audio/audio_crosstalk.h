// The fidelity crosstalk test: a tone played through the loop-back fixture
// and recorded, each channel's level, their balance and the crosstalk
// between them against the limits.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_loopback.h"

class FidelityCrosstalkTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    // One round: play, record a second, measure both channels.
    bool Round(AttemptDevices& devices, bool first, double* left, double* right, uint32_t* code, uint16_t* key);
    std::unique_ptr<ZVXSpinButton> retries_, minPower_, balance_, crosstalk_;
    std::unique_ptr<ZVXCheckBox> direct_;
};
