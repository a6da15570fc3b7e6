// The diskette's sequential verify over the tracks and heads its controls
// set; with errors allowed, each sector read and the errors counted.
#pragma once
#include "disk_verify_walk.h"

class SeqDisketteVerifyTest : public VerifyTest {
public:
    using VerifyTest::VerifyTest;
    ~SeqDisketteVerifyTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const DiskRange& Range() const { return range_; }
    const ZVXSpinButton* ErrorsControl() const { return totalErrors_; }

private:
    ZVXTestParametersRecord* block_ = nullptr;
    DiskRange range_;
    ZVXSpinButton* totalErrors_ = nullptr;
};
