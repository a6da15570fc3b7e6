// The diskette's soft-error sweep: tracks, heads and sectors read in
// alternating order from both ends, however long it takes.
#pragma once
#include "disk_test_base.h"

class SoftErrorDetectionTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~SoftErrorDetectionTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // SftErrTime, PercentCov

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[2] = {};
};
