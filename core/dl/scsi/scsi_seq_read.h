// The sequential read: the medium from a start to an end block, every
// Increment-th block unless the factory line asks for every one; a tape
// reads its first blocks.
#pragma once
#include "scsi_block_kernels.h"

class SeqReadTest : public ReadTest {
public:
    using ReadTest::ReadTest;
    ~SeqReadTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* start_ = nullptr;
    ZVXSpinButton* end_ = nullptr;
    ZVXSpinButton* increment_ = nullptr;
    ZVXCheckBox* verify_data_ = nullptr;
};
