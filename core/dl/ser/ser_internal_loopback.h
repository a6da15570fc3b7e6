// The internal loop-back test: the UART's own loop-back, through the port's
// driver and then through the registers, at the selected rates; where the
// machine lets no test write the UART, the loop-back its driver sets, and
// only the driver's path.
#pragma once
#include <cstdint>

#include "ser_loopback.h"

class InternalLoopbackTest : public SerialLoopbackTest {
public:
    using SerialLoopbackTest::SerialLoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    void LineConfigured(int mode) override;

private:
    // The UART's own loop-back, with RTS and DTR, on the saved MCR.
    void SetLoopback();
    // The test without a register write: the port's driver sets the mode.
    bool RunThroughDriver();
};
