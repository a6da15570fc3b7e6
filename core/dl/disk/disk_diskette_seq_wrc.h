// The diskette's sequential write-read-compare over the range its
// controls set (half the sectors of a 720 KB medium).
#pragma once
#include "disk_wrc_walk.h"

class SequentialDisketteWRCTest : public RangedTest<WRCTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
