// The one replaceable clock: tick counts, local time and sleeps.
//
// Every wait with a time-out in the platform measures its time on this clock,
// so a test that installs a ManualClock drives a 180-second wait instantly.
#pragma once
#include <cstdint>
#include <memory>

namespace plat {

struct LocalTime {
    int year = 0;      // four digits
    int month = 0;     // 1..12
    int day = 0;       // 1..31
    int weekday = 0;   // 0 Sunday .. 6
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, monotonic.
    virtual uint64_t ticks() = 0;
    virtual LocalTime local_time() = 0;
    virtual void sleep(uint32_t ms) = 0;
    // True for a clock that moves only when told (waits then never use real time).
    virtual bool is_manual() const { return false; }
};

// A clock for tests: time moves only by advance() or by a sleep, which
// advances it at once. Advancing wakes every timed wait of the platform.
class ManualClock : public Clock {
public:
    explicit ManualClock(LocalTime start = {2001, 7, 3, 2, 9, 5, 7, 0}, uint64_t start_ticks = 1000);
    uint64_t ticks() override;
    LocalTime local_time() override;
    void sleep(uint32_t ms) override;
    bool is_manual() const override { return true; }
    void advance(uint64_t ms);
    void set_local_time(const LocalTime& t);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Real time sped up `rate` times from now on (a machine whose long waits
// are short); null for a rate of 1 or less.
std::shared_ptr<Clock> make_fast_clock(uint32_t rate);

Clock& clock();
// Installs a clock for the process (null restores the real one).
void set_clock(std::shared_ptr<Clock> c);

inline uint32_t tick_count() { return static_cast<uint32_t>(clock().ticks()); }
inline uint64_t tick_count64() { return clock().ticks(); }
inline LocalTime local_time() { return clock().local_time(); }
inline void sleep_ms(uint32_t ms) { clock().sleep(ms); }

// Called by the clock when its time moves, so timed waits look again.
void notify_time_changed();

}  // namespace plat
