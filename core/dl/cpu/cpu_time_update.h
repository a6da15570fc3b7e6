// The real-time clock's time update test: two readings a second apart must
// differ by at least a second (past midnight too).
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_test_base.h"
#include "zvx_util.h"

class c_RTCTimeUpdateTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    RtcTime time_{};
};
