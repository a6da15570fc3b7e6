// The hard drive's reset test.
#pragma once
#include "disk_reset.h"

class DiskResetTest : public ResetTest {
public:
    using ResetTest::ResetTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
