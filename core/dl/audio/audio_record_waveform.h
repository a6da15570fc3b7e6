// The record waveform test: the operator speaks, the recording is played
// back and the operator says whether it was heard.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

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
