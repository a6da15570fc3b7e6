// The data register test: nothing attached, each of the eight data lines
// reads back 0 and 1.
#pragma once
#include <cstdint>

#include "par_test_base.h"

class ParallelDataRegTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    bool CheckDataLines(uint16_t* key3);
    bool CheckDataBit(int bit, uint16_t* key3);
};
