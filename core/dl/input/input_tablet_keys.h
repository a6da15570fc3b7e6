// The tablet special keys test: six built-in buttons on the screen, each
// gone once pressed; done when all are gone or after a minute.
#pragma once
#include <cstdint>
#include <memory>

#include "input_key_layout.h"

class TabletPcSpecialKeyTest : public KeyLayoutTest {
public:
    using KeyLayoutTest::KeyLayoutTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);

private:
    void RunWindow(plat::Window frontEnd);
    void Press(uint32_t scanCode, uint32_t extended, uint32_t keyCode, plat::Window window);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    uint32_t ticks_ = 0;
};
