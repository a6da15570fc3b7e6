// The manual insert test: the operator takes the medium out, and the drive
// must notice.
#pragma once
#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kManualInsertTestNumber = 10 };
}  // namespace scsimod

class ManualInsertTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~ManualInsertTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RetriesControl() const { return retries_; }
    const ZVXSpinButton* RecoveryControl() const { return recovery_; }

private:
    int RemovalCheck(SENSE_AREA* sense, uint16_t* code);

    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* recovery_ = nullptr;
    ZVXSpinButton* retries_ = nullptr;
};
