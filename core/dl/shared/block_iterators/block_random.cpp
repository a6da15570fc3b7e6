#include "block_random.h"

#include "platform/clock.h"

namespace blockiter {
namespace {

// The run-time library keeps its generator's state per thread; 1 before
// the first seed.
thread_local uint32_t state = 1;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_since_1970(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

void SeedRandom(uint32_t seed) { state = seed; }

void SeedRandomFromClock() {
    const plat::LocalTime t = plat::local_time();
    const int64_t s = days_since_1970(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    SeedRandom(static_cast<uint32_t>(s));
}

int Random15() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

int32_t Random31() {
    const uint32_t high = static_cast<uint32_t>(Random15());
    const uint32_t mid = static_cast<uint32_t>(Random15());
    const uint32_t low = static_cast<uint32_t>(Random15()) & 1;
    return static_cast<int32_t>(high << 16 | mid << 1 | low);
}

}  // namespace blockiter
