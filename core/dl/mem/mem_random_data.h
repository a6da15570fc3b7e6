// The random data test: the test's seeded generator's sequence, then its
// complement, written and read back over each sub-block.
#pragma once
#include "mem_pattern.h"

VSL_PATTERN_MEMBER(MemoryRandDatPatTest)
