// The wave channel test: one of six numbered recordings played per channel,
// the operator types the number heard.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

// The row methods share player_ and volume_, which Execute prepares first; they cannot run on
// their own.
class WaveChannelTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t TestChannels(plat::Window window, uint16_t* key, uint32_t* code);
    int32_t TestLeft(plat::Window window, uint16_t* key, uint32_t* code) { return TestRow(window, 0, key, code); }
    int32_t TestRight(plat::Window window, uint16_t* key, uint32_t* code) { return TestRow(window, 1, key, code); }
    int32_t TestBoth(plat::Window window, uint16_t* key, uint32_t* code) { return TestRow(window, 2, key, code); }

    // The position gives the expected answer, index 0 standing for 1, so the order must stay.
    static constexpr const char* kFiles[6] = {"WAVE1.WAV", "WAVE2.WAV", "WAVE3.WAV",
                                              "WAVE4.WAV", "WAVE5.WAV", "WAVE6.WAV"};

private:
    // Returns 1 for the right number, else 0 with the reason in key.
    int32_t TestRow(plat::Window window, int row, uint16_t* key, uint32_t* code);

    std::unique_ptr<WaveDevicePlay> player_;
    uint32_t volume_ = 0;
    std::unique_ptr<ZVXSpinButton> retries_, volumeSpin_;
    // Left, right, both: the same order as the rows passed to TestRow.
    std::unique_ptr<ZVXCheckBox> channels_[3];
    std::unique_ptr<ZVXCheckBox> direct_;
};
