// The W/R/C test: a pattern, then its complement, written, read back and
// compared over each sub-block; twice, the first time with 55555555h.
#pragma once
#include "mem_pattern.h"

VSL_PATTERN_MEMBER(MemoryRWCTest)
