// The noise test: the complement of each cell's own address, written pair
// by pair from both ends of each sub-block inward; the quick run's memory
// test.
#pragma once
#include "mem_pattern.h"

VSL_PATTERN_MEMBER(MemoryNoiseTest)
