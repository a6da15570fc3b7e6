// The DIMM LED test: the DIMM status LEDs of each cartridge lit in turn,
// three sweeps up or down the cartridges; the operator says which way they
// went (or that an LED failed, or to see them again).
#pragma once
#include "mem_led.h"

class MemoryDimmLedTest : public MemoryLedTestBase {
public:
    MemoryDimmLedTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device);
};
