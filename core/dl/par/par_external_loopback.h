// The external loop-back test: a passive plug carries four control lines
// and data line 0 back onto the status lines; each line is checked, then
// every line against shorts to the others.
#pragma once
#include "par_test_base.h"

class ParallelLoopback1Test : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    bool RunLoopback(uint16_t* key3, uint16_t* textId);
    bool CheckLineLoops(uint16_t* key3, uint16_t* textId);
    bool CheckLineShorts(uint16_t* key3, uint16_t* textId);
};
