// Test Unit Ready: waits the seconds asked for until the unit is ready,
// after the medium step of the media tests.
#pragma once
#include "scsi_media_base.h"

class TestUnitRdy : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~TestUnitRdy() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* seconds_ = nullptr;
};
