// The C run-time's pseudo-random generator as the media tests use it: one
// state per thread, a 15-bit draw for write patterns and a 31-bit draw for
// random walks, both seeded from the time of day in whole seconds, taken
// from the platform's clock so that a test's manual clock fixes the order.
#pragma once
#include <cstdint>

namespace blockiter {

void SeedRandom(uint32_t seed);
// Seeds with the clock's local time in seconds since 1970.
void SeedRandomFromClock();
// 0 to 0x7FFF.
int Random15();
// 0 to 0x7FFFFFFF.
int32_t Random31();

}  // namespace blockiter
