// The diskette's sequential read over the range its controls set (half
// the sectors of a 720 KB medium).
#pragma once
#include "disk_read_walk.h"

class SeqDisketteReadTest : public RangedTest<ReadTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
