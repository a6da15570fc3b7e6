// The Fibre Channel tape controller's firmware upgrade: the image sent in
// the controller's own chunks, each with its 12-byte header.
#pragma once
#include "scsi_firmware_upgrade.h"
#include "scsi_tape_device.h"

namespace scsimod {
constexpr uint16_t kKORVUpgradeNumber = 28;
}  // namespace scsimod

class KORVFirmwareUpgrade : public FirmwareUpgradeTest {
public:
    KORVFirmwareUpgrade(uint32_t nameId, uint32_t keywordId, int32_t testId, KORVDevice* device);
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    int SendChunk(const scsimod::FirmwareChunk& chunk, const uint8_t* data, SENSE_AREA* sense) override;
    std::string UnitModel() override;

private:
    KORVDevice* korv_;
};
