// The random write-read-compare of a hard drive, once the settings allow
// destructive testing: random sectors, heads and tracks of the range.
#pragma once
#include "disk_wrc_walk.h"

class RandomDiskWRCTest : public RangedTest<WRCTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
