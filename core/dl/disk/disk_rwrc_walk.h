// The read-write-read-compare walk: each sector of the walk read, written
// back and read again, so that the drive keeps what it held; the first
// transfer or compare that fails reported where it is.
#pragma once
#include "disk_test_base.h"

class RWRCTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    DiskWalk walk_;
};
