// The random address test: random values at cells the test's seeded
// generator draws (a cell drawn again fills the next free one with its own
// address), checked by a replay of the draws.
#pragma once
#include "mem_pattern.h"

VSL_PATTERN_MEMBER(MemoryRandAddrTest)
