// The alarm clock: periodic alarms on window-less thread timers. A timer's
// expiry reaches the exported timer procedure from the message loop of the
// thread that started the alarm; the procedure maps the timer back to its
// alarm through the shared list of running timers.
#pragma once
#include <cstdint>
#include <list>

namespace krab {

// The base of the library's objects that are checked before use: alive
// from construction to destruction.
class CSignature {
public:
    CSignature() = default;
    CSignature(const CSignature&) = default;
    CSignature& operator=(const CSignature&) = default;
    virtual ~CSignature() { signature_ = kDestroyed; }
    virtual int32_t IsValid() const { return signature_ == kAlive ? 1 : 0; }

private:
    static constexpr uint8_t kAlive = 0xA1, kDestroyed = 0xDD;
    uint8_t signature_ = kAlive;
};

class WinAlarmClock;

class Alarm : public CSignature {
public:
    explicit Alarm(uint32_t period_ms) : period_ms_(period_ms) {}
    uint32_t period() const { return period_ms_; }

private:
    uint32_t period_ms_;
};

// A periodic alarm: stopped when made, started and stopped through its own
// clock. Copies get a clone of the source's clock.
class WinAlarm : public Alarm {
public:
    explicit WinAlarm(uint32_t period_ms);
    WinAlarm(const WinAlarm& other);
    WinAlarm& operator=(const WinAlarm&) = delete;
    ~WinAlarm() override;
    bool has_clock() const { return clock_ != nullptr; }
    int32_t Start();
    void Stop();
    int32_t running() const { return running_; }
    virtual int32_t OnTimer() = 0;
    virtual WinAlarm* Clone() const = 0;

private:
    int32_t running_ = 0;
    WinAlarmClock* clock_;
};

class AlarmClock {
public:
    virtual ~AlarmClock() = default;
    virtual int32_t Set(WinAlarm& alarm) = 0;
    virtual int32_t Kill(WinAlarm& alarm) = 0;
    virtual AlarmClock* Clone() const = 0;
};

struct AlarmAssoc {
    WinAlarm* alarm;
    uint32_t timer;
};

// The running timers, newest first.
class ActiveAlarms {
public:
    std::list<AlarmAssoc> list;
};

class TimerProcPtrWrapper {
public:
    using Proc = int32_t (*)(uint32_t window, uint32_t message, uint32_t timer, uint32_t time);
    explicit TimerProcPtrWrapper(Proc proc) : proc(proc) {}
    Proc proc;
};

// Starts and stops the platform's thread timers for alarms. The list and
// the procedure holder are shared by every clock: the first clock makes
// them, the last one destroys them.
class WinAlarmClock : public AlarmClock {
public:
    WinAlarmClock();
    WinAlarmClock(const WinAlarmClock&) = delete;
    WinAlarmClock& operator=(const WinAlarmClock&) = delete;
    ~WinAlarmClock() override;
    int32_t Set(WinAlarm& alarm) override;
    int32_t Kill(WinAlarm& alarm) override;
    AlarmClock* Clone() const override { return new WinAlarmClock; }
    // The shared list while any clock exists (tests look at it).
    static ActiveAlarms* active();
};

// The timer procedure: the running alarm of that timer, or 0.
int32_t timer_procedure(uint32_t window, uint32_t message, uint32_t timer, uint32_t time);

}  // namespace krab
