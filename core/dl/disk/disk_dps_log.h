// The log check: the drive's host log sectors read for a self-test failure
// an earlier run recorded there (the factory's log; elsewhere nothing to
// check, which is no pass).
#pragma once
#include "disk_test_base.h"

class DPSLOGTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DPSLOGTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* retries_ = nullptr;
};
