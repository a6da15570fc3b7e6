// The playback confirmation tests: a wave file, a MIDI file and an MPEG
// clip played through their device, confirmed by the operator in
// interactive runs.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test.h"
#include "wave_devices.h"

class WavePlayTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t PlayOnce(plat::Window window, uint16_t* key, uint32_t* code);

private:
    std::unique_ptr<ZVXSpinButton> retries_, volume_;
    std::unique_ptr<ZVXCheckBox> direct_;
};

class MidiPlayTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t PlayOnce(plat::Window window, uint16_t* key, uint32_t* code);

private:
    std::unique_ptr<ZVXSpinButton> retries_, volume_;
    MCIMidiDevice midi_;
};

class MPEGPlayTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t PlayClip(uint16_t* key, uint32_t* code);

private:
    std::unique_ptr<ZVXSpinButton> retries_;
};
