/*
 * Asks the BIOS for the battery's presence word and fails the test when its failure bit is set or
 * the call itself fails.
 */
#include "batt_failure_check.h"

#include "batt_bios.h"
#include "batt_ids.h"

bool BatteryFailureCheckTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = parameters_->End() && result;
    return Register(0xFFFFFFFFu, parameters_->GetOffset()) && result;
}

bool BatteryFailureCheckTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    CBiosAccess bios;
    const uint8_t command = kCmdPresence;
    uint8_t reply[2] = {};
    const auto address = static_cast<uint8_t>(GetBatteryDevice()->GetBiosAddress());
    // Zero means passed. A failed call gives the test's own key, 3, and a set failure bit gives
    // 128, so the report tells the two apart.
    uint16_t code = 0;
    if (bios.CallBatteryFunction(0, address, 1, 2, &command, reply) != 0) code = kKeyFailureCheck;
    else if (reply[1] & 0x80) code = kCodePermanentFailure;
    return Finish(code ? 0 : 1, kKeyFailureCheck, code);
}
