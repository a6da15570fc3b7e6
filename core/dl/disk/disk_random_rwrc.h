// The random read-write-read-compare of a hard drive: random sectors,
// heads and tracks of the range to the coverage its controls set.
#pragma once
#include "disk_rwrc_walk.h"

class RandomDiskRWRCTest : public RangedTest<RWRCTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
