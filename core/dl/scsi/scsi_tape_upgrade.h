// The tape drive's firmware upgrade: the image sent with WRITE BUFFER to a
// drive without a tape, and the drive waited for while it restarts.
#pragma once
#include "scsi_firmware_upgrade.h"
#include "scsi_tape_device.h"

namespace scsimod {
constexpr uint16_t kTapeUpgradeNumber = 29;
}  // namespace scsimod

class TapeFirmwareUpgrade : public FirmwareUpgradeTest {
public:
    TapeFirmwareUpgrade(uint32_t nameId, uint32_t keywordId, int32_t testId, TapeDevice* device);
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    int SendChunk(const scsimod::FirmwareChunk& chunk, const uint8_t* data, SENSE_AREA* sense) override;
    std::string UnitModel() override;

private:
    TapeDevice* tape_;
};
