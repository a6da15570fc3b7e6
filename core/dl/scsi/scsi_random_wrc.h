// The random write-read-compare: the pattern (or a random byte a block)
// written behind the media stamp on randomly chosen blocks, read back and
// compared; their data is lost.
#pragma once
#include "scsi_block_kernels.h"
#include "scsi_random_range.h"

class RandomWRCTest : public WRCTest {
public:
    using WRCTest::WRCTest;
    ~RandomWRCTest() override;
    bool CreateTestRecord() override;
    bool ValidateTestParameters(DLRequest* request, DLReply* reply) override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const RandomRange& Range() const { return range_; }
    const ZVXCheckBox* RandomPatternControl() const { return random_pattern_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    RandomRange range_;
    ZVXSpinButton* pattern_ = nullptr;
    ZVXCheckBox* random_pattern_ = nullptr;
};
