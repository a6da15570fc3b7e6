// The sequential write-read-compare: the pattern (or a random byte a block)
// written behind the media stamp on every Nth block of the range, read back
// and compared; their data is lost.
#pragma once
#include "scsi_block_kernels.h"
#include "scsi_sequential_walk.h"

class SequentialWRCTest : public WRCTest {
public:
    using WRCTest::WRCTest;
    ~SequentialWRCTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* IncrementControl() const { return increment_; }
    const ZVXCheckBox* RandomPatternControl() const { return random_pattern_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* start_ = nullptr;
    ZVXSpinButton* end_ = nullptr;
    ZVXSpinButton* pattern_ = nullptr;
    ZVXCheckBox* random_pattern_ = nullptr;
    ZVXSpinButton* increment_ = nullptr;
};
