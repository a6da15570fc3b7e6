// The keyboard LED test: the three lock LEDs blink, toggled by presses of
// the lock keys from a second thread, while the operator is asked whether
// all of them are on or blinking.
#pragma once
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kLedTestKey2 = 2, kErrLedFailure = 4;

class KeyboardFullLEDTest : public InputTest {
public:
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // 1 when the operator answered Yes, else 0 with key 3 = 4.
    int32_t BlinkAndAsk(uint16_t* key3);
    const ZVXSpinButton* GetRetries() const { return retries_.get(); }

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_;
};

// One NumLock toggle (on the 9x family the BIOS flag too).
void ToggleNumLock();

