// The audio play test: an audio disc played through the drive, and the
// operator asked whether the tone is heard.
#pragma once
#include <memory>

#include "audio_mixer.h"
#include "scsi_audio.h"
#include "scsi_mci_cdrom.h"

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
