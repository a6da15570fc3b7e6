// Tests judged by the operator's reaction: the wave channel test plays one
// of six numbered recordings per channel and the operator types the number
// heard; the internal speaker test plays bursts of a tone between random
// silences and the operator must answer while a burst sounds.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test.h"
#include "wave_devices.h"

class WaveChannelTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t TestChannels(plat::Window window, uint16_t* key, uint32_t* code);
    int32_t TestLeft(plat::Window window, uint16_t* key, uint32_t* code) { return TestRow(window, 0, key, code); }
    int32_t TestRight(plat::Window window, uint16_t* key, uint32_t* code) { return TestRow(window, 1, key, code); }
    int32_t TestBoth(plat::Window window, uint16_t* key, uint32_t* code) { return TestRow(window, 2, key, code); }

    static constexpr const char* kFiles[6] = {"WAVE1.WAV", "WAVE2.WAV", "WAVE3.WAV",
                                              "WAVE4.WAV", "WAVE5.WAV", "WAVE6.WAV"};

private:
    int32_t TestRow(plat::Window window, int row, uint16_t* key, uint32_t* code);

    std::unique_ptr<WaveDevicePlay> player_;
    uint32_t volume_ = 0;
    std::unique_ptr<ZVXSpinButton> retries_, volumeSpin_;
    std::unique_ptr<ZVXCheckBox> channels_[3];
    std::unique_ptr<ZVXCheckBox> direct_;
};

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

// The run-time library's generator: the first number after seeding.
uint32_t FirstRandom(uint32_t seed);
// Seconds since 1970 of the platform clock's local time.
uint32_t ClockSeconds();
