/*
 * Binds the shared LED test base to the cartridge sweep and its own error unit key.
 */
#include "mem_cartridge_led.h"

#include "mem_ids.h"

MemoryCartridgeLedTest::MemoryCartridgeLedTest(uint32_t nameId, uint32_t keywordId, int32_t testId,
                                               MemoryDevice* device)
    : MemoryLedTestBase(nameId, keywordId, testId, device, MemoryLedTest::kCartridge, kMemUnitCartridgeLed) {}
