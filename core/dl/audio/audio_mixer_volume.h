// The mixer's master volume test, per channel.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_channel_volume.h"

// Tests the main output volume per channel: the base class walks the channels and calls
// RunChannel, which hands each row to TestChannel.
class MixerVolumeTest : public ChannelVolumeTestBase {
public:
    using ChannelVolumeTestBase::ChannelVolumeTestBase;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t TestChannel(int row, uint16_t* key, uint32_t* code);

private:
    int32_t RunChannel(int row, uint16_t* key, uint32_t* code) override { return TestChannel(row, key, code); }
    // Holds a player only while Execute runs.
    std::unique_ptr<WaveDevicePlay> player_;
};
