// The grown defects test: the drive's list of defects grown since it was
// made, against the number allowed.
#pragma once
#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kGrownDefectsTestNumber = 21 };
enum : uint16_t {
    kCodeDefectListFailed = 20,
    kCodeDefectsExceeded = 21,
};
}  // namespace scsimod

class GrownDefectsTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~GrownDefectsTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* MaxDefectsControl() const { return allowed_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* allowed_ = nullptr;
};
