// The random LED test: the cartridges' LEDs lit one cartridge at a time in
// a random order; the operator names each cartridge by its number.
#pragma once
#include "mem_led.h"

class MemoryRandomLedTest : public MemoryLedTestBase {
public:
    MemoryRandomLedTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device);
};
