// The Ring Indicate Test: an external modem on COM1 calls, the ring-detect
// driver must see the ring.
#pragma once
#include <cstdint>
#include <memory>

#include "modem_test_base.h"

class RingIndicateTest : public ModemTest {
public:
    using ModemTest::ModemTest;
    ~RingIndicateTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool OpenExternalModem(uint16_t* code);
    // 1 a ring, 0 none (code 10), -1 the number may not be dialled.
    int32_t RunRingTest(uint16_t* code);
    bool PollRingDetect(uint16_t* code);
    std::unique_ptr<ZVXEditText> phone;
    plat::CommHandle external = 0;
};
