// The sequential read of a hard drive (or a USB CD/DVD drive's medium)
// over the range its controls set.
#pragma once
#include "disk_read_walk.h"

class SeqDiskReadTest : public RangedTest<ReadTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
