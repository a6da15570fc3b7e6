// The walk test: a walking zero, then a walking one, in every byte of each
// sub-block's words.
#pragma once
#include "mem_pattern.h"

VSL_PATTERN_MEMBER(MemoryWalkTest)
