#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

namespace plat {

namespace {

class RealClock final : public Clock {
public:
    uint64_t ticks() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    }

    LocalTime local_time() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm parts{};
        time_t secs = ts.tv_sec;
        localtime_r(&secs, &parts);
        LocalTime t;
        t.year = parts.tm_year + 1900;
        t.month = parts.tm_mon + 1;
        t.day = parts.tm_mday;
        t.weekday = parts.tm_wday;
        t.hour = parts.tm_hour;
        t.minute = parts.tm_min;
        t.second = parts.tm_sec;
        t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
        return t;
    }

    void sleep(uint32_t ms) override {
        if (ms == 0) {
            sched_yield();  // a zero sleep gives up the rest of the time slice
            return;
        }
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
};

// Clocks are never destroyed once installed: a thread may still be inside a
// call on the old one while another installs a new one.
struct ClockSlot {
    std::mutex mu;
    std::vector<std::shared_ptr<Clock>> kept;
    std::atomic<Clock*> current{nullptr};
};

ClockSlot& slot() {
    static ClockSlot* s = [] {
        auto* made = new ClockSlot;
        made->kept.push_back(std::make_shared<RealClock>());
        made->current.store(made->kept.back().get());
        return made;
    }();
    return *s;
}

using namespace std::chrono;

LocalTime normalised(LocalTime t) {
    if (t.month < 1) t.month = 1;
    if (t.month > 12) t.month = 12;
    year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)}, day{1}};
    unsigned last = static_cast<unsigned>(year_month_day_last{ymd.year(), month_day_last{ymd.month()}}.day());
    if (t.day < 1) t.day = 1;
    if (static_cast<unsigned>(t.day) > last) t.day = static_cast<int>(last);
    return t;
}

milliseconds to_ms(const LocalTime& t) {
    sys_days d{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
    return duration_cast<milliseconds>(d.time_since_epoch()) + hours{t.hour} + minutes{t.minute} +
           seconds{t.second} + milliseconds{t.millisecond};
}

LocalTime from_ms(milliseconds since_epoch) {
    auto d = floor<days>(since_epoch);
    year_month_day ymd{sys_days{d}};
    hh_mm_ss<milliseconds> hms{since_epoch - d};
    LocalTime t;
    t.year = static_cast<int>(ymd.year());
    t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    t.weekday = static_cast<int>(weekday{sys_days{d}}.c_encoding());
    t.hour = static_cast<int>(hms.hours().count());
    t.minute = static_cast<int>(hms.minutes().count());
    t.second = static_cast<int>(hms.seconds().count());
    t.millisecond = static_cast<int>(hms.subseconds().count());
    return t;
}

}  // namespace

// The local time is kept as a base plus the ticks since it was set, so that
// advancing the ticks moves the calendar (across midnight and month ends) too.
// Calendar arithmetic ignores time zones: a manual clock has no daylight saving.
struct ManualClock::State {
    std::mutex mu;
    uint64_t ticks = 0;
    uint64_t base_ticks = 0;
    milliseconds base_time{0};
};

ManualClock::ManualClock(LocalTime start, uint64_t start_ticks) : state_(std::make_shared<State>()) {
    state_->ticks = start_ticks;
    state_->base_ticks = start_ticks;
    state_->base_time = to_ms(normalised(start));
}

uint64_t ManualClock::ticks() {
    std::lock_guard lock(state_->mu);
    return state_->ticks;
}

LocalTime ManualClock::local_time() {
    std::lock_guard lock(state_->mu);
    return from_ms(state_->base_time + milliseconds{state_->ticks - state_->base_ticks});
}

void ManualClock::sleep(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    advance(ms);
}

void ManualClock::advance(uint64_t ms) {
    {
        std::lock_guard lock(state_->mu);
        state_->ticks += ms;
    }
    // Outside our own lock: waiters read ticks() while holding the sync lock.
    notify_time_changed();
}

void ManualClock::set_local_time(const LocalTime& t) {
    std::lock_guard lock(state_->mu);
    state_->base_ticks = state_->ticks;
    state_->base_time = to_ms(normalised(t));
}

namespace {

// Real time, sped up: ticks and the calendar move `rate` times as fast from
// the moment it is made, and sleeps are that much shorter.
class FastClock final : public Clock {
public:
    explicit FastClock(uint32_t rate) : rate_(rate), start_ticks_(real_.ticks()), start_time_(to_ms(real_.local_time())) {}
    uint64_t ticks() override { return start_ticks_ + (real_.ticks() - start_ticks_) * rate_; }
    LocalTime local_time() override { return from_ms(start_time_ + milliseconds{(real_.ticks() - start_ticks_) * rate_}); }
    void sleep(uint32_t ms) override { real_.sleep(ms == 0 ? 0 : std::max<uint32_t>(1, ms / rate_)); }

private:
    RealClock real_;
    uint32_t rate_;
    uint64_t start_ticks_;
    milliseconds start_time_;
};

}  // namespace

std::shared_ptr<Clock> make_fast_clock(uint32_t rate) {
    return rate > 1 ? std::make_shared<FastClock>(rate) : nullptr;
}

Clock& clock() { return *slot().current.load(std::memory_order_acquire); }

void set_clock(std::shared_ptr<Clock> c) {
    ClockSlot& s = slot();
    {
        std::lock_guard lock(s.mu);
        if (!c) c = s.kept.front();  // the real clock, installed first
        bool known = false;
        for (const auto& k : s.kept) known = known || k == c;
        if (!known) s.kept.push_back(c);
        s.current.store(c.get(), std::memory_order_release);
    }
    // Waits in progress switch to the new clock's time and mode.
    notify_time_changed();
}

}  // namespace plat
