// The tests that record: the record waveform test (the operator speaks, the
// recording is played back and the operator says whether it was heard) and
// the total noise test (silence played into the loop-back fixture, the
// line input's highest short-term level against a limit).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio_test.h"
#include "wave_devices.h"

inline constexpr int kRecordFormatCount = 12;

class RecordWaveformTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The selected format's key; key 1 when none is selected.
    uint32_t GetRecordFormat() const;

private:
    int32_t RunAttempt(AttemptDevices& devices, plat::Window window, int32_t attempt, uint32_t format, uint32_t ms,
                       uint16_t* key, uint32_t* code);

    std::unique_ptr<ZVXSpinButton> retries_, volume_, playbackVolume_, recTime_;
    std::unique_ptr<ZVXComboBox> formatBox_;
    std::unique_ptr<ZVXItemText> formats_[kRecordFormatCount];
    std::unique_ptr<ZVXEditText> userPrompt_;
    std::unique_ptr<ZVXCheckBox> direct_;
};

class TotalNoiseTest : public MeasurementTest {
public:
    using MeasurementTest::MeasurementTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;
    // The largest mean absolute deviation from 128 of the first two frames
    // of each 8-byte group of the recording (8-bit stereo); the last group
    // is left out.
    int32_t MeasurePeakLevel();
    static int32_t PeakLevel(const uint8_t* bytes, size_t length);

private:
    std::unique_ptr<ZVXSpinButton> retries_, noiseLevel_;
    std::unique_ptr<ZVXCheckBox> direct_;
};
