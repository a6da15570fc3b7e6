// The address test: probes of single address bits, runs of ones and
// alternating values, each read back after a wait and put back (variant A:
// the whole block, or its sub-blocks).
#pragma once
#include "mem_pattern.h"

VSL_PATTERN_MEMBER(MemoryAddressTest)
