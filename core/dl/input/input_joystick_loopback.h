// The joystick loop-back test: the four button lines of the game port, with
// a loop-back fixture attached, must go all low and then all high.
#pragma once
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kJoystickLoopbackKey2 = 6;
inline constexpr uint16_t kErrButtonsNotLow = 50, kErrButtonsNotHigh = 51;

class JoystickLoopbackTest : public InputTest {
public:
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // 1 passed, 0 failed with key 3 and the game-port bit (4-7) of the line.
    int32_t TestButtonLines(uint16_t* key3, uint32_t* errorBit);
    const ZVXSpinButton* GetRetries() const { return retries_.get(); }

private:
    // Reads the port until the lines are as wanted or the time is up; the
    // last value read.
    uint8_t ReadUntil(uint16_t port, bool high);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_;
    std::unique_ptr<ZVXCheckBox> removalPrompt_;
};
