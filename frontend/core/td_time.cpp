#include "td_time.h"

#include "platform/clock.h"

void ZVXTestDispatcherTime::MarkStart() { startTicks_ = plat::tick_count64(); }

int32_t ZVXTestDispatcherTime::ShowTotalTestTime() {
    const uint64_t now = plat::tick_count64();
    return now > startTicks_ ? static_cast<int32_t>((now - startTicks_) / 1000) : 0;
}
