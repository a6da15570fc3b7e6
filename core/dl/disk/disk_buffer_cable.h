// The buffer and cable test: the drive buffer written with an alternating
// pattern and its inverse and read back through the cable unchanged.
#pragma once
#include "disk_test_base.h"

class DiskBufferCableTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DiskBufferCableTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* PatternControl() const { return pattern_; }

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* pattern_ = nullptr;
};
