// The verify walk of the verify tests: each track and head verified (from
// the device's selective start track while a selective verify runs), or,
// with errors allowed and a sector iterator, each sector read and the
// errors counted up to the allowance.
#pragma once
#include "disk_test_base.h"

class VerifyTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    bool VerifyTracks();
    bool ReadSectorsTolerant();
    DiskWalk walk_;
};
