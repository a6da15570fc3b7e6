// The random verify: randomly chosen blocks of the range checked with the
// unit's VERIFY command.
#pragma once
#include "scsi_block_kernels.h"
#include "scsi_random_range.h"

class RandVerifyTest : public VerifyTest {
public:
    using VerifyTest::VerifyTest;
    ~RandVerifyTest() override;
    bool CreateTestRecord() override;
    bool ValidateTestParameters(DLRequest* request, DLReply* reply) override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const RandomRange& Range() const { return range_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    RandomRange range_;
};
