// The channel volume tests (mixer master, wave output, MIDI output) and the
// volume button test. A volume test raises a line's volume in steps per
// channel while a sound plays: the operator says whether it rose, or, in
// unattended runs, the mixer's read-back must rise with every step.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test.h"
#include "wave_devices.h"

// One row per channel: left, right, both.
struct ChannelVolumeRow {
    uint32_t status, question;
    uint32_t mask;  // in SetVolume's packing
    uint16_t key;
};
extern const ChannelVolumeRow kChannelVolumeTable[3];
// The next step value: the selected halves take 1000h, 2000h, ... F000h.
inline uint32_t NextVolumeStep(uint32_t v, uint32_t mask) { return (v + 0x10001000u) & mask; }

// The three channel check boxes and the shared attempt loop of the volume
// tests.
class ChannelVolumeTestBase : public AudioTest {
public:
    using AudioTest::AudioTest;

protected:
    void AddChannelBoxes(bool* ok);
    bool AnyChannel() const;
    // Runs the checked channels in table order, one failed-attempt counter
    // for all of them: 1 passed, 0 failed, -1 stopped.
    int32_t RunChannels(int32_t retries, uint16_t* key, uint32_t* code);
    virtual int32_t RunChannel(int row, uint16_t* key, uint32_t* code) = 0;
    // Mixer and wave tests: the steps of one channel attempt, setting the
    // lines given and reading back the line given.
    int32_t StepPlayer(WaveDevicePlay& player, int row, int32_t steps, const uint32_t* setKinds, int setCount,
                       uint32_t readKind, bool postSetStatus, uint16_t* key, uint32_t* code);

    std::unique_ptr<ZVXSpinButton> retries_, maxVolume_;
    std::unique_ptr<ZVXCheckBox> channels_[3];
    std::unique_ptr<ZVXCheckBox> direct_;
};

class MixerVolumeTest : public ChannelVolumeTestBase {
public:
    using ChannelVolumeTestBase::ChannelVolumeTestBase;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t TestChannel(int row, uint16_t* key, uint32_t* code);

private:
    int32_t RunChannel(int row, uint16_t* key, uint32_t* code) override { return TestChannel(row, key, code); }
    std::unique_ptr<WaveDevicePlay> player_;
};

class WaveVolumeTest : public ChannelVolumeTestBase {
public:
    using ChannelVolumeTestBase::ChannelVolumeTestBase;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t TestChannel(int row, uint16_t* key, uint32_t* code);

private:
    int32_t RunChannel(int row, uint16_t* key, uint32_t* code) override { return TestChannel(row, key, code); }
    std::unique_ptr<WaveDevicePlay> player_;
};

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

class MixerVolumeButtonTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t TestButtons(uint16_t* key, uint32_t* code);

private:
    std::unique_ptr<ZVXSpinButton> retries_;
};
