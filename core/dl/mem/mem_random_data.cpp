/*
 * Expands the shared pattern member macro for MemoryRandDatPatTest with RandData.
 */
#include "mem_random_data.h"

VSL_DEFINE_PATTERN_MEMBER(MemoryRandDatPatTest, RandData)
