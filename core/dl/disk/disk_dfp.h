// The VigilMark test: a pre-failure attribute of the drive's SMART data at
// or past its threshold (its value or its worst) fails; an unreadable page
// fails too, since it judged nothing.
#pragma once
#include "disk_test_base.h"

class DiskDFPTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DiskDFPTest() override { delete block_; }
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    void Check();
    ZVXTestParametersRecord* block_ = nullptr;
};
