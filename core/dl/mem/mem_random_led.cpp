/*
 * The constructor only hands the shared LED base its random mode and unit.
 */
#include "mem_random_led.h"

#include "mem_ids.h"

MemoryRandomLedTest::MemoryRandomLedTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device)
    : MemoryLedTestBase(nameId, keywordId, testId, device, MemoryLedTest::kRandom, kMemUnitRandomLed) {}
