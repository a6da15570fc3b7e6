/*
 * Tests the UART with its output looped back inside the chip, through the driver, directly at the
 * registers, or both. Execute saves the registers first, since every loop-back write is built from
 * the saved modem control value, and takes the chip out of loop-back before concluding.
 */
#include "ser_internal_loopback.h"

#include "platform/hardware.h"
#include "ser_ids.h"
#include "zvx_util.h"

bool InternalLoopbackTest::CreateTestRecord() {
    bool result = BeginRateParameters();
    result = parameters_->End() && result;
    const uint32_t multiTask = IsWindowsVersion(ZVX_WIN_NT5 | ZVX_WIN_NT4) ? 8 : 0;
    Register({.remote = true, .multiTaskMask = multiTask, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool InternalLoopbackTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostProgress(50, kSerAllLevels);
    // The result is not checked here; whether the test can run is decided by
    // RegisterAccessRefusal, before any register is written.
    OpenPort();
    if (const uint32_t refusal = RegisterAccessRefusal()) return Refuse(refusal, kKeyInternalLoopback, 1);
    SerialPort* port = GetPort();
    port->SaveUartRegisters();
    SetLoopback();
    // The register-level pass polls the receiver itself: the interrupts of
    // a driver that holds the port (the host's kernel) would take the echo.
    auto portLoopback = [this] {
        SetLoopback();
        Zvx_OutportByte(static_cast<uint16_t>(Base() + 1), 0);
        return RunPortLoopback();
    };
    int32_t result;
    // On these systems only the register pass runs. Elsewhere the driver pass goes first, and the
    // register pass follows only if it returned 0.
    if (IsWindowsVersion(ZVX_WIN_98_ME | ZVX_WIN_95) || IsWindowsVersion(ZVX_WIN_NT4)) {
        result = portLoopback();
    } else {
        result = RunCommLoopback(2, false);
        if (result == 0) result = portLoopback();
    }
    // Clears bit 4, the loop-back bit, even if it was set when saved: 0x1B becomes 0x0B.
    Zvx_OutportByte(static_cast<uint16_t>(Base() + 4), port->GetSavedModemControl() & 0xEF);
    return Conclude(result, kKeyInternalLoopback, 1, actual, expected, compared);
}

// 0x13 is loop-back (0x10) with RTS and DTR (0x03); the other saved bits stay, so 0x08 becomes
// 0x1B.
void InternalLoopbackTest::SetLoopback() {
    Zvx_OutportByte(static_cast<uint16_t>(Base() + 4), GetPort()->GetSavedModemControl() | 0x13);
}

void InternalLoopbackTest::LineConfigured(int mode) {
    // Mode 2 is what Execute passes to RunCommLoopback; other modes leave modem control alone.
    if (mode == 2) SetLoopback();
}
