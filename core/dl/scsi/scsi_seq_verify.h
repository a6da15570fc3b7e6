// The sequential verify: the medium from a start to an end block with the
// unit's VERIFY command, VerSize blocks a command.
#pragma once
#include "scsi_block_kernels.h"

class SeqVerifyTest : public VerifyTest {
public:
    using VerifyTest::VerifyTest;
    ~SeqVerifyTest() override;
    const ZVXSpinButton* VerifySizeControl() const { return size_; }
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* start_ = nullptr;
    ZVXSpinButton* end_ = nullptr;
    ZVXSpinButton* size_ = nullptr;
};
