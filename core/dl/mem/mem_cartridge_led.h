// The cartridge LED test: each cartridge's green and amber LEDs lit in
// turn, three sweeps up or down the cartridges; the operator says which way
// they went (or that an LED failed, or to see them again).
#pragma once
#include "mem_led.h"

class MemoryCartridgeLedTest : public MemoryLedTestBase {
public:
    MemoryCartridgeLedTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device);
};
