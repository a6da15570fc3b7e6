// The real-time clock's date roll-over test: the clock set to the last
// second of a century's year 99 must read 1 January of year 0 two seconds
// later; then it is put back where it would have been.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_test_base.h"
#include "zvx_util.h"

class c_RTCDateRollOverTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    RtcTime before_{}, after_{};
};

// Whether the clock device offers the test: on Windows NT only while the
// time service is stopped, paused or absent.
bool OffersDateRollOverTest();
