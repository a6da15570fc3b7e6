/*
 * Expands the shared pattern member macro for MemoryRandAddrTest with RandAddr.
 */
#include "mem_random_address.h"

VSL_DEFINE_PATTERN_MEMBER(MemoryRandAddrTest, RandAddr)
