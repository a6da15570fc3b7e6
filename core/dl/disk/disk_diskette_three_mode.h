// The three-mode test: each chosen track and head formatted in the drive's
// other recording mode and back.
#pragma once
#include <cstdint>

#include "disk_test_base.h"

class Diskette3ModeTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~Diskette3ModeTest() override { delete block_; }
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const DiskRange& Range() const { return range_; }

private:
    ZVXTestParametersRecord* block_ = nullptr;
    DiskRange range_;
    uint16_t bytesPerSector_ = 512;
    DiskWalk walk_;
};
