// The diskette drive's reset through the BIOS, reported as the hard
// drives' reset test.
#pragma once
#include "disk_reset.h"

class DisketteResetTest : public ResetTest {
public:
    using ResetTest::ResetTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
