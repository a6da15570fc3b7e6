// The tests that need nothing attached: the control and data registers and
// the internal loop-back of the register latches.
#pragma once
#include "par_test.h"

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

class ParallelDataRegTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    bool CheckDataLines(uint16_t* key3);
    bool CheckDataBit(int bit, uint16_t* key3);
};

class ParallelInternalLoopbackTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    bool RunPass();
    bool CheckControlLatch();
    bool CheckDataLatch(uint8_t pattern);
};
