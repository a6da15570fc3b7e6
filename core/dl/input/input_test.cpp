/*
 * Passes the steps of an input test on to DiagnosticTest, keeps the device under its input type
 * and reports results, with a special path for joystick failures.
 */
#include "input_test.h"

#include "input_devices.h"
#include "input_ids.h"

InputTest::InputTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), device_(device) {}

InputTest::~InputTest() = default;

bool InputTest::CreateTestRecord() { return DiagnosticTest::CreateTestRecord(); }

bool InputTest::Execute(plat::Window window, int32_t recordNumber) { return DiagnosticTest::Execute(window, recordNumber); }

int32_t InputTest::ReportTestResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3) {
    return ReportResult(result, key1, key2, key3);
}

// A failure builds its error record here instead of in ReportResult, so that the bit can be added
// before PostError. Without a list or a record it returns 0 and posts nothing.
int32_t InputTest::ReportJoystickResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint32_t errorBit) {
    if (result != 0) return ReportResult(result, key1, key2, key3);
    VErrorEventList* list = GetErrorEventList();
    if (!list) return 0;
    VErrorClass* record = list->NewError(key1, key2, key3);
    if (!record) return 0;
    if (errorBit < 8) record->AddUnsignedItemById(IDS_JOYSTICK_ERROR_BIT, IDS_JOYSTICK_ERROR_BIT_TEXT, errorBit, 0);
    return PostError(record);
}
