// The channel volume tests' frame: a line's volume raised in steps per
// channel while a sound plays; the operator says whether it rose, or, in
// unattended runs, the mixer's read-back must rise with every step.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

// One row per channel: left, right, both.
struct ChannelVolumeRow {
    uint32_t status, question;
    uint32_t mask;  // in SetVolume's packing
    uint16_t key;
};
extern const ChannelVolumeRow kChannelVolumeTable[3];
// The next step value: the selected halves take 1000h, 2000h, ... F000h.
inline uint32_t NextVolumeStep(uint32_t v, uint32_t mask) { return (v + 0x10001000u) & mask; }
// The read-back of the left and right rows depends on that channel only.
uint32_t Compared(int row, uint32_t readBack);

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
