// The self-test qualification: the drive's short and extended self-tests,
// each polled to its end and logged, then a verify sweep of the range its
// controls set; each failing part adds its bit to the error.
#pragma once
#include <cstdint>

#include "disk_test_base.h"

class DiskQSTTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DiskQSTTest() override { delete block_; }
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const DiskRange& Range() const { return range_; }
    // Seconds between the polls of a self-test of that many polling
    // minutes (three seconds a minute, 5 to 30).
    static uint32_t PollWait(uint8_t minutes);

private:
    enum class Stage { kPassed, kFailed, kAborted };
    void Qualify();
    // One self-test of the kind, polled to its end; the page holds the
    // last SMART data read.
    Stage RunSelfTest(uint8_t kind, uint8_t* page);
    // Waits in 5-second sleeps; true when termination was asked.
    bool Wait(uint32_t seconds);

    ZVXTestParametersRecord* block_ = nullptr;
    DiskRange range_;
    DiskWalk walk_;  // track (outer) and head (inner)
};
