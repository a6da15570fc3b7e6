#include "mem_walk.h"

// The shared pattern macro ties the Walk member to MemoryWalkTest.
VSL_DEFINE_PATTERN_MEMBER(MemoryWalkTest, Walk)
