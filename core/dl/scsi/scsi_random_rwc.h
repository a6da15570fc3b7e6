// The random read-write-compare: randomly chosen blocks read, overwritten
// with the pattern, read back, compared and restored.
#pragma once
#include "scsi_block_kernels.h"
#include "scsi_random_range.h"

class RandomRWCTest : public RWCTest {
public:
    using RWCTest::RWCTest;
    ~RandomRWCTest() override;
    bool CreateTestRecord() override;
    bool ValidateTestParameters(DLRequest* request, DLReply* reply) override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const RandomRange& Range() const { return range_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    RandomRange range_;
    ZVXSpinButton* pattern_ = nullptr;
};
