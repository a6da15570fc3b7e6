// The surrogate drive's wipe: zeros over its last and first tracks, once
// the main settings allow destructive testing; the drive's unit and
// geometry are kept in the settings for its reverification.
#pragma once
#include "disk_test_base.h"

class DestroySurrogateTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // Whether a "DestructiveTesting" value permits the wipe: its low 8 bits.
    static bool Permits(const char* value);
};
