// The random read: randomly chosen blocks of the range read, or the
// manufacturing test block alone against its pattern.
#pragma once
#include "scsi_block_kernels.h"
#include "scsi_random_range.h"

class RandReadTest : public ReadTest {
public:
    using ReadTest::ReadTest;
    ~RandReadTest() override;
    bool CreateTestRecord() override;
    bool ValidateTestParameters(DLRequest* request, DLReply* reply) override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const RandomRange& Range() const { return range_; }
    const ZVXCheckBox* VerifyDataControl() const { return verify_data_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    RandomRange range_;
    ZVXCheckBox* verify_data_ = nullptr;
};
