// The disk module's self-test qualification, log check and buffer tests:
// a short and an extended drive self-test followed by a verify sweep, the
// check of the drive's host log sectors for an earlier failure, and the
// drive buffer's write-read of an alternating pattern. Also the selective
// self-test set up through the drive makers' self-test library.
#pragma once
#include <cstdint>

#include "disk_tests.h"

enum : uint16_t {
    kDiskKeyLogCheck = 35,  // (17, 35, 2) recorded failure, (17, 35, 3) library missing
    kDiskKeyQualification = 47,  // (17, 47, 10 + failures)
};

class QSTTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // Seconds between the polls of a self-test of that many polling
    // minutes (three seconds a minute, 5 to 30).
    static uint32_t PollWait(uint8_t minutes);

protected:
    DiskWalk walk_;  // track (outer) and head (inner)

private:
    enum class Stage { kPassed, kFailed, kAborted };
    // One self-test of the kind, polled to its end; the page holds the
    // last SMART data read.
    Stage RunSelfTest(uint8_t kind, uint8_t* page);
    // Waits in 5-second sleeps; true when termination was asked.
    bool Wait(uint32_t seconds);
};

class DiskQSTTest : public QSTTest {
public:
    using QSTTest::QSTTest;
    ~DiskQSTTest() override { delete block_; }
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const DiskRange& Range() const { return range_; }

private:
    ZVXTestParametersRecord* block_ = nullptr;
    DiskRange range_;
};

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

// The selective self-test's spans through the self-test library: first
// and last 10 GB, 20 GB, or the span in GB, logged to the drive's
// selective log (address 9). The failure code of the self-test (6 library
// missing, 7 an entry point or the span choice missing, 10 logging
// failed), or 0 when the spans were logged.
uint16_t LogSelectiveSpans(int driveIndex, bool tenG, bool twentyG, uint32_t spanGb);
