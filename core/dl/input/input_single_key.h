// The single key test: one key by its scan code, optionally with the
// built-in keyboard off through the input driver.
#pragma once
#include <cstdint>
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kSingleKeyKey2 = 9, kErrDisableInt = 55, kErrEnableInt = 56;

class SingleKeyTest : public InputTest {
public:
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void RunWindow(plat::Window frontEnd);
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);
    const ZVXSpinButton* GetScanCode() const { return scanCode_.get(); }
    const ZVXSpinButton* GetRetries() const { return retries_.get(); }
    const ZVXCheckBox* GetDisableInt() const { return disableInt_.get(); }
    const ZVXEditText* GetUserPrompt() const { return userPrompt_.get(); }

private:
    // The input driver's 16-bit status of a control code without data.
    uint16_t DriverStatus(uint32_t code) const;

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXEditText> userPrompt_;
    std::unique_ptr<ZVXSpinButton> scanCode_, retries_;
    std::unique_ptr<ZVXCheckBox> disableInt_;
    bool keySeen_ = false, internalDisabled_ = false, closing_ = false;
    uint32_t ticks_ = 0;
};
