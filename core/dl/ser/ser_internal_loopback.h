// The internal loop-back test: the UART's own loop-back, through the port's
// driver and then through the registers, at the selected rates.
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
};
