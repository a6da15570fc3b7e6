// The region test: read-write-compare-restore of a run of blocks spread over
// the whole disk.
#pragma once
#include "scsi_block_kernels.h"
#include "scsi_sequential_walk.h"

class RegionTest : public RWCTest {
public:
    using RWCTest::RWCTest;
    ~RegionTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* TestBlocksControl() const { return blocks_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* blocks_ = nullptr;
    ZVXSpinButton* pattern_ = nullptr;
};
