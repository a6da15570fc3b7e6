// The headphone mute test: with a headphone plugged the line out falls
// silent (by the relay, or automatically), and sounds again without it.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_mute.h"

class HeadphoneMuteLineTest : public MuteTest {
public:
    using MuteTest::MuteTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    std::unique_ptr<ZVXCheckBox> autoMute_;
};
