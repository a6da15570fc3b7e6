/*
 * Defines the noise test's members through the shared pattern macro.
 */
#include "mem_noise.h"

VSL_DEFINE_PATTERN_MEMBER(MemoryNoiseTest, Noise)
