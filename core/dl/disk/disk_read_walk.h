// The read walk of the read tests: each sector of the walk read (through
// the MegaIDE port driver by its block address), the first that fails
// reported where it is.
#pragma once
#include "disk_test_base.h"

class ReadTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    DiskWalk walk_;
};
