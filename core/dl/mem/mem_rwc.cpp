/*
 * Expands the shared pattern member macro for MemoryRWCTest with Rwc.
 */
#include "mem_rwc.h"

VSL_DEFINE_PATTERN_MEMBER(MemoryRWCTest, Rwc)
