// The real-time clock's tests (time update, date roll-over) and the refresh
// timer test, with the clock reading and setting they share.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_run.h"
#include "dl_params_classes.h"
#include "zvx_util.h"

uint8_t BcdToBinary(uint8_t bcd);
uint8_t BinaryToBcd(uint8_t value);
// The clock into or from the record; true on success. On Windows NT through
// the driver's clock calls, elsewhere byte by byte between updates.
bool ReadRtcTime(RtcTime* time);
bool WriteRtcTime(const RtcTime* time);
// The clock may be set here: always on a simulated machine, on the host only
// with the user's setting for hardware writes.
bool ClockMayBeSet();

class c_RTCTimeUpdateTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    RtcTime time_{};
};

class c_RTCDateRollOverTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    RtcTime before_{}, after_{};
};

class c_RefreshTimerTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> seed_;
    std::unique_ptr<ZVXCheckBox> gather_;
};

// Whether the devices offer the refresh timer test (where port 61h can be
// read, on every system but the one the product excludes) and the date roll-over test (on Windows NT only
// while the time service is stopped, paused or absent).
bool OffersRefreshTimerTest();
bool OffersDateRollOverTest();
