// The mouse lines test: any movement and a button release over a
// full-screen window within the time-out.
#pragma once
#include <cstdint>
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kMouseLinesKey2 = 12, kErrButtonNotDetected = 26, kErrMovementNotDetected = 27;

class MouseLinesTest : public InputTest {
public:
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void RunWindow(plat::Window frontEnd);
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);
    const ZVXSpinButton* GetTimeout() const { return timeout_.get(); }
    // An attempt's start: no signal seen, the tick limit from "Timeout".
    void BeginAttempt();
    bool WindowEnding() const { return closing_; }

private:
    void Paint(plat::Window window);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> timeout_;
    uint32_t tickLimit_ = 0, ticks_ = 0;
    bool buttonSeen_ = false, movementSeen_ = false, closing_ = false;
};
