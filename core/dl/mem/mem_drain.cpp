/*
 * Builds the drain test's pattern member functions from the shared macro.
 */
#include "mem_drain.h"

VSL_DEFINE_PATTERN_MEMBER(MemoryDrainTest, Drain)
