/*
 * Builds the address test's pattern member functions from the shared macro.
 */
#include "mem_address.h"

VSL_DEFINE_PATTERN_MEMBER(MemoryAddressTest, Address)
