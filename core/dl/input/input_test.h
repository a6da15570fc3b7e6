// The base of every input test: the two steps each test calls first, result
// reporting with the module's error keys, the joystick result with its error
// bit, and bitmap drawing for the test windows.
#pragma once
#include <cstdint>

#include "dl_test.h"

class InputDevice;

class InputTest : public DiagnosticTest {
public:
    InputTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
    ~InputTest() override;

    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    // Positive: passed; -1: aborted; 0: failed with the keys.
    int32_t ReportTestResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3);
    // As ReportTestResult, and a failure carries the joystick's error bit
    // when it is below 8.
    int32_t ReportJoystickResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint32_t errorBit);

    InputDevice* GetInputDevice() const { return device_; }

private:
    InputDevice* device_;
};
