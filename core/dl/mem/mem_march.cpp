/*
 * Defines the March member of MemoryMarchTest through the shared pattern macro.
 */
#include "mem_march.h"

VSL_DEFINE_PATTERN_MEMBER(MemoryMarchTest, March)
