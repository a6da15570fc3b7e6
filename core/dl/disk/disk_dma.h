// The DMA check: the Windows 9x registry's IDE entry of the drive's channel
// and position has DMA in use.
#pragma once
#include "disk_test_base.h"

class DiskDMATest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
