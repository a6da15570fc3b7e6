// The audio cable test through the loopback fixture on the first parallel
// port: the drive plays, and the fixture must hear it.
#pragma once
#include <memory>

#include "audio_mixer.h"
#include "scsi_audio.h"
#include "scsi_mci_cdrom.h"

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
