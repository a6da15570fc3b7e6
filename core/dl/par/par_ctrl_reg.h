// The control register test: nothing attached, each of the four control
// lines reads back 0 and 1, the Super I/O's configuration register 25h
// narrowed for the test.
#pragma once
#include <cstdint>

#include "par_test_base.h"

class ParallelCtrlRegTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    bool CheckControlLines(uint16_t* key3);
    bool CheckControlBit(int bit, uint16_t* key3);
    // Register 25h of the Super I/O chip narrowed to its low four bits for
    // the test, and given back.
    void NarrowConfigRegister();
    void RestoreConfigRegister();

private:
    uint8_t saved_ = 0;
    bool savedFlag_ = false;
};
