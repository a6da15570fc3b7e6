/*
 * Checks that two UART registers hold what is written to them, modem control first and line
 * control only if that passed. Execute opens the port, asks whether its registers may be touched,
 * saves them, runs the rows and leaves the restore, the close and the report to Conclude. The last
 * mismatch stays in `expected` and `actual` for that report.
 */
#include "ser_register.h"

#include "platform/clock.h"
#include "platform/hardware.h"
#include "ser_ids.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kRegisterHoldMs = 1000;

struct RegisterRow {
    uint16_t offset;
    uint16_t key3;
    uint32_t status;
};
constexpr RegisterRow kRegisterRows[] = {{3, 3, IDS_TESTING_LCR}, {4, 2, IDS_TESTING_MCR}};

}  // namespace

bool RegisterTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    const bool result = parameters_->Begin(GetTestId());
    const bool ended = parameters_->End();
    Register({.remote = true});
    return result && ended;
}

int32_t RegisterTest::TestRegister(int row, uint16_t* key3) {
    const RegisterRow& r = kRegisterRows[row];
    PostStatusTtyId(r.status, kSerLogMask);
    PostStatusLineId(r.status, kSerAllLevels, true);
    *key3 = r.key3;
    const uint16_t reg = static_cast<uint16_t>(Base() + r.offset);
    const uint8_t kept = Zvx_InportByte(reg);
    uint8_t v = 0;
    uint32_t deadline = plat::tick_count() + kRegisterHoldMs;
    int32_t result = 1;
    // Each value that holds renews the deadline, so a value has its own second rather than a share
    // of one. The signed difference keeps the comparison right when the tick count wraps. Values
    // stop at 15, so neither the loop-back bit (0x10) of modem control nor the divisor latch bit
    // (0x80) of line control is ever set here.
    while (v < 16 && static_cast<int32_t>(plat::tick_count() - deadline) < 0) {
        Zvx_OutportByte(reg, v);
        const uint8_t read = Zvx_InportByte(reg);
        if (read == v) {
            deadline = plat::tick_count() + kRegisterHoldMs;
            ++v;
        } else {
            // The same value again, for up to a second: a register that
            // holds it only later has failed all the same.
            expected = v;
            actual = read;
            result = 0;
            DelayMilli(1);
        }
    }
    Zvx_OutportByte(reg, kept);
    return result;
}

bool RegisterTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    OpenPort();
    // OpenPort's answer is not needed: it leaves its handle in the port, where
    // RegisterAccessRefusal looks. Nothing has been saved yet, so a refusal must not go through
    // Conclude.
    if (const uint32_t refusal = RegisterAccessRefusal()) return Refuse(refusal, kKeyRegisterTest, 0);
    GetPort()->SaveUartRegisters();
    CheckTerminate();
    uint16_t key3 = kRegisterRows[1].key3;
    int32_t result = TestRegister(1, &key3);
    if (result == 1) result = TestRegister(0, &key3);
    return Conclude(result, kKeyRegisterTest, key3, actual, expected);
}
