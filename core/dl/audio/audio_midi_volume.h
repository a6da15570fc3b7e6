// The MIDI output's volume test, per channel, while a MIDI file plays.
#pragma once
#include <cstdint>

#include "audio_channel_volume.h"

class MidiVolumeTest : public ChannelVolumeTestBase {
public:
    using ChannelVolumeTestBase::ChannelVolumeTestBase;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t TestChannel(plat::Window window, int row, uint16_t* key, uint32_t* code);

private:
    int32_t RunChannel(int row, uint16_t* key, uint32_t* code) override {
        return TestChannel(GetWindow(), row, key, code);
    }
    MCIMidiDevice midi_;
};
