// The drain test: every cell of the block complemented in place and read
// back (variant A); for the technical user levels, not run remotely.
#pragma once
#include "mem_pattern.h"

VSL_PATTERN_MEMBER(MemoryDrainTest)
