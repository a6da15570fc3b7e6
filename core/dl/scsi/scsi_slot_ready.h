// The hot-plug slot check of a backplane's drive slot, in place of Test
// Unit Ready: the operator puts a test drive in, blocks on it and the
// slot's LEDs are checked, and the drive comes out again.
#pragma once
#include "scsi_media_base.h"

class TestSlotRdy : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~TestSlotRdy() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* SecondsControl() const { return seconds_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* seconds_ = nullptr;
};
