// The Analog Loopback Test: the modem's own analog loop at 28,800 baud,
// packets through it.
#pragma once
#include <cstdint>

#include "modem_connection.h"

class ModemLoopbackTest : public ModemConnectTest {
public:
    using ModemConnectTest::ModemConnectTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    static uint32_t GetCharTimeout(uint32_t rate);
};
