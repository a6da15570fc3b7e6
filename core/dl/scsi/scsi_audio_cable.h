// The audio cable test: three tracks of the manufacturing disc played,
// each recorded through the mixer's CD input and its tone's power measured;
// with two drives a failed attempt tries every recording connection.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_mixer.h"
#include "mci_wave_device.h"
#include "scsi_audio.h"
#include "scsi_mci_cdrom.h"

class AudioCableTest : public MediaBaseTest {
public:
    AudioCableTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device);
    ~AudioCableTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* MinPowerControl() const { return min_power_.get(); }
    int32_t GetLeftPower() const { return left_power_; }
    int32_t GetRightPower() const { return right_power_; }
    const std::vector<uint8_t>& GetRecording() const { return recording_; }

private:
    // 1 when all three channels passed, else 0 with the codes set.
    int RunChannels(uint16_t* code, uint32_t* mci_code);
    int TryConnections(uint16_t* code, uint32_t* mci_code);

    AudioMixer mixer_;
    MCICDRomDevice cd_;
    MCIWaveDevice wave_;
    std::vector<uint8_t> recording_;
    std::string file_;
    int32_t left_power_ = 0, right_power_ = 0;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> min_power_, max_delta_;
};
