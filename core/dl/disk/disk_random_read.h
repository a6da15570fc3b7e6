// The random read of a hard drive (or a USB CD/DVD drive's medium): random
// sectors, heads and tracks of the range to the coverage its controls set.
#pragma once
#include "disk_read_walk.h"

class RandomDiskReadTest : public RangedTest<ReadTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
