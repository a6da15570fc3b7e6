// The write-protect test: a write to a protected diskette refused, then
// the original diskette, unprotected, written again.
#pragma once
#include "disk_diskette_mechanics.h"

class DisketteWriteProtectTest : public DisketteMechanicsTest {
public:
    using DisketteMechanicsTest::DisketteMechanicsTest;
    bool CreateTestRecord() override;
    const ZVXCheckBox* StandardControl() const { return standard_; }

protected:
    bool Body() override;

private:
    // Reads the probe sector and, only after a good read, writes it back;
    // then whether the write met a write-protected medium.
    bool Protected();
};
