// The base of every input test: the two steps each test calls first, result
// reporting with the module's error keys, the joystick result with its error
// bit, and bitmap drawing for the test windows.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "platform/gdi.h"

class InputDevice;

// What a test's record says beyond the framework's defaults.
struct InputRecordFields {
    uint32_t userLevels = 0xFFFFFFFFu;
    uint8_t quick = 0, longTest = 0, interactive = 0, multiThread = 1, needWindow = 0;
    int32_t parameterOffset = -1;
};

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

    // Copies the whole bitmap with its top-left corner at (x, y), inverting
    // the target where the invert flag is set.
    static void DrawBitmap(plat::Hdc dc, plat::Hgdi bitmap, int32_t x, int32_t y, bool invert);

protected:
    // The module string's text as a message handle (a control's title).
    int32_t TitleHandle(uint32_t id) const;
    // Controls of the tests' parameter blocks, each named by its string.
    bool AddSpin(std::unique_ptr<ZVXSpinButton>& spin, uint32_t nameId, uint32_t titleId, int32_t minimum,
                 int32_t maximum, int32_t value, int32_t mask);
    bool AddCheck(std::unique_ptr<ZVXCheckBox>& box, uint32_t nameId, uint32_t titleId, int32_t mask);
    bool AddItem(std::unique_ptr<ZVXItemText>& item, uint32_t nameId, uint32_t titleId, bool selected, int32_t mask);
    // The record: category Input Devices, the fields given; its index kept.
    bool RegisterInputRecord(const InputRecordFields& fields);
    // A module string.
    std::string Text(uint32_t id) const;

private:
    InputDevice* device_;
};
