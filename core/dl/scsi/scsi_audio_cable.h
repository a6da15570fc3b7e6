// The audio tests of the optical drives: the audio cable test plays three
// tracks of the manufacturing disc, records each through the mixer's CD
// input and measures the tone's power; the loopback fixture test waits for
// the fixture on the parallel port to hear the drive; the play test plays
// an audio disc and asks whether the tone is heard.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_mixer.h"
#include "scsi_mci_cdrom.h"
#include "mci_wave_device.h"
#include "scsi_test_base.h"

namespace scsimod {

enum : uint16_t {
    kPluxCableNumber = 11,
    kAudioCableNumber = 12,
    kAudioPlayNumber = 13,
    kCodeAudioRead = 5,
    kCodeAudioPlayback = 8,
    kCodeCableNotDetected = 11,
    kCodeOpenFailed = 12,
    kCodePlayFailed = 13,
    kCodeOpenFile = 22,
    kCodeFileFormat = 23,
    kCodeFormatChunk = 24,
    kCodeDataChunk = 25,
    kCodeEmptyData = 26,
    kCodeRecord = 28,
    kCodeMultiChannel = 50,
    kCodeLeftChannel = 51,
    kCodeRightChannel = 52,
};

// The data chunk of a RIFF wave file: 0, or the failure code (22 to 27).
uint16_t ReadWaveData(const std::string& file, std::vector<uint8_t>* data);

}  // namespace scsimod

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

class Plux872AudioCableTest : public MediaBaseTest {
public:
    Plux872AudioCableTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device);
    ~Plux872AudioCableTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RetriesControl() const { return retries_.get(); }

private:
    int FixturePass(SENSE_AREA* sense, uint16_t* code);

    AudioMixer mixer_;
    MCICDRomDevice cd_;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_;
    std::unique_ptr<ZVXCheckBox> remove_plux_;
};

class AudioPlayTest : public MediaBaseTest {
public:
    AudioPlayTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device);
    ~AudioPlayTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RetriesControl() const { return retries_.get(); }

private:
    int Play(uint16_t* code, uint32_t* mci_code);

    AudioMixer mixer_;
    MCICDRomDevice cd_;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_, volume_;
};
