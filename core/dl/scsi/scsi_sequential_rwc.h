// The sequential read-write-compare: every Nth block of the range, upwards
// or downwards, read, overwritten with the pattern, read back, compared and
// restored.
#pragma once
#include "scsi_block_kernels.h"
#include "scsi_sequential_walk.h"

class SequentialRWCTest : public RWCTest {
public:
    using RWCTest::RWCTest;
    ~SequentialRWCTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* StartControl() const { return start_; }
    const ZVXSpinButton* EndControl() const { return end_; }
    const ZVXSpinButton* IncrementControl() const { return increment_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* start_ = nullptr;
    ZVXSpinButton* end_ = nullptr;
    ZVXSpinButton* pattern_ = nullptr;
    ZVXSpinButton* increment_ = nullptr;
};
