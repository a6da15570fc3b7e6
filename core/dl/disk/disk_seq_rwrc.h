// The sequential read-write-read-compare of a hard drive over the range
// its controls set.
#pragma once
#include "disk_rwrc_walk.h"

class SequentialDiskRWRCTest : public RangedTest<RWRCTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
