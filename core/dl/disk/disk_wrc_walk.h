// The write-read-compare walk: each sector of the walk written with the
// pattern (or a random word a sector) and read back; what it held is lost.
#pragma once
#include "disk_test_base.h"

class WRCTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~WRCTest() override;
    // The base's record creation and WritePattn, RandData into the open block.
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* PatternControl() const { return pattern_; }
    const ZVXCheckBox* RandomDataControl() const { return randomData_; }

protected:
    ZVXSpinButton* pattern_ = nullptr;
    ZVXCheckBox* randomData_ = nullptr;
    uint16_t currentPattern_ = 0x55AA;
    DiskWalk walk_;
};
