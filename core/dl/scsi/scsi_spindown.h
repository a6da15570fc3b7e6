// The spin-down test: the drive stopped, left stopped, started again, and
// ready within the time allowed; a drive the write gate keeps running is
// not stopped at all.
#pragma once
#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kSpindownTestNumber = 20 };
enum : uint16_t {
    kCodeSpinDownFailed = 18,
    kCodeSpinUpFailed = 19,
    kCodeSpinUpTooSlow = 29,
};
}  // namespace scsimod

class SpindownTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~SpindownTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* SpinupTimeControl() const { return spinup_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* spinup_ = nullptr;
};
