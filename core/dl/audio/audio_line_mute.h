// The line mute test: with the line out plugged the internal speaker falls
// silent, and sounds again without it.
#pragma once
#include <cstdint>

#include "audio_mute.h"

class LineMuteSpeakerTest : public MuteTest {
public:
    using MuteTest::MuteTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    // The speaker relay positions the set-up wrote.
    bool speaker_ = false, autoMuteHp_ = false;
};
