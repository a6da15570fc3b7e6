// The input module's test base: a test of one input device, with the two
// steps each test calls first, result reporting with the module's error
// keys, the joystick result with its error bit, the parameter controls, the
// record, and what the test windows share (bitmap drawing, the dialog face,
// the lock keys, the message pump).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "input_device.h"
#include "platform/gdi.h"
#include "platform/sync.h"
#include "platform/windows.h"

// The face of the tests' dialogs and their buttons.
inline constexpr plat::Colour kButtonFace = plat::rgb(0xC0, 0xC0, 0xC0);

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
    // The record of the fields in the Input Devices category.
    bool Register(DLTestRecordFields fields);
    // A module string.
    std::string Text(uint32_t id) const;

    // Escape pressed and released, as the system does when a window loses
    // the keyboard.
    static void PressEscape();
    // The Num Lock flag of the BIOS data area cleared.
    static void NumLockOffInBda();
    // Num, Caps and Scroll Lock off, when the device is a keyboard.
    void LocksOff() const;
    // Pumps the calling thread's windows until `done`.
    template <class Done>
    static void Pump(Done done) {
        while (!done()) {
            plat::wait_message(plat::kInfinite);
            plat::pump_messages();
        }
    }

    // The end of a test window's run: the keyboard's focus on the window
    // while the thread pumps its messages until it is gone or `closing` is
    // set, then its timer stopped (0: none), the window destroyed and the
    // front end shown again.
    static void RunFocused(plat::Window window, const bool& closing, uint32_t timer, plat::Window frontEnd);

private:
    InputDevice* device_;
};
