// The write-protect test: the operator inserts write-protected media, and
// the drive must report them so.
#pragma once
#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kWriteProtectTestNumber = 15 };
enum : uint16_t { kCodeWriteProtectFailure = 14 };
}  // namespace scsimod

class WriteProtectTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~WriteProtectTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RetriesControl() const { return retries_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* retries_ = nullptr;
};
