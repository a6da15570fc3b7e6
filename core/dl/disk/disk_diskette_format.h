// The diskette format test: each chosen track and head formatted.
#pragma once
#include <cstdint>

#include "disk_test_base.h"

// Keeps the chosen range between runs, while the walk lasts for one Execute.
class DisketteFormatTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DisketteFormatTest() override { delete block_; }
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const DiskRange& Range() const { return range_; }

private:
    // Set up through RegisterRange and owned here; the destructor frees it.
    ZVXTestParametersRecord* block_ = nullptr;
    DiskRange range_;
    uint16_t sectorSize_ = 512;
    DiskWalk walk_;
};
