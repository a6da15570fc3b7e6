/*
 * Binds the shared LED test base to the DIMM sweep and unit key.
 */
#include "mem_dimm_led.h"

#include "mem_ids.h"

MemoryDimmLedTest::MemoryDimmLedTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device)
    : MemoryLedTestBase(nameId, keywordId, testId, device, MemoryLedTest::kDimm, kMemUnitDimmLed) {}
