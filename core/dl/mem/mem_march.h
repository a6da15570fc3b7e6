// The march test: the march elements up and down each sub-block, with a
// wait between them.
#pragma once
#include "mem_pattern.h"

VSL_PATTERN_MEMBER(MemoryMarchTest)
