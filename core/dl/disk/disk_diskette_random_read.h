// The diskette's random read: random sectors and heads of every chosen
// track, the tracks to the coverage its controls set.
#pragma once
#include "disk_read_walk.h"

class RandomDisketteReadTest : public RangedTest<ReadTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
