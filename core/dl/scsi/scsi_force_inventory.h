// The changer's inventory test: the library told to take a fresh inventory
// of its elements (a library without the command reads its element status
// instead).
#pragma once
#include "scsi_tape_device.h"
#include "scsi_test_base.h"

namespace scsimod {
constexpr uint16_t kForceInventoryNumber = 30;
constexpr uint16_t kCodeInitializeElements = 34;
}  // namespace scsimod

class ForceInventory : public StorageTest {
public:
    ForceInventory(uint32_t nameId, uint32_t keywordId, int32_t testId, MediaChangerDevice* device);
    ~ForceInventory() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    MediaChangerDevice* changer_;
    ZVXTestParametersRecord* parameters_ = nullptr;
};
