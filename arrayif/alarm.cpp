/*
 * Starts, stops and dispatches periodic alarms. Every alarm has a clock of its own, and the first
 * clock constructed creates the list and the procedure holder that the clocks share under the
 * library's lock. Setting an alarm obtains a platform timer and records the pair in that list; an
 * expiry looks its timer up there and calls the alarm.
 */
#include "alarm.h"

#include "krab_library.h"
#include "platform/clock.h"
#include "platform/windows.h"

namespace krab {
namespace {

constexpr uint32_t kTimerMessage = 0x0113;
unsigned g_clocks = 0;
ActiveAlarms* g_active = nullptr;
TimerProcPtrWrapper* g_proc = nullptr;

}  // namespace

WinAlarm::WinAlarm(uint32_t period_ms) : Alarm(period_ms), clock_(new WinAlarmClock) {}

WinAlarm::WinAlarm(const WinAlarm& other)
    : Alarm(other), running_(other.running_), clock_(static_cast<WinAlarmClock*>(other.clock_->Clone())) {}

WinAlarm::~WinAlarm() {
    // Stop comes first because it kills the timer through the clock deleted next.
    Stop();
    delete clock_;
}

int32_t WinAlarm::Start() {
    if (clock_ && !running_) running_ = clock_->Set(*this);
    return running_;
}

void WinAlarm::Stop() {
    // A failed kill leaves the alarm marked as running.
    if (running_ && clock_ && clock_->Kill(*this)) running_ = 0;
}

WinAlarmClock::WinAlarmClock() {
    std::lock_guard g(library_lock());
    if (g_clocks++ == 0) {
        g_active = new ActiveAlarms;
        g_proc = new TimerProcPtrWrapper(&timer_procedure);
    }
}

WinAlarmClock::~WinAlarmClock() {
    std::lock_guard g(library_lock());
    if (--g_clocks == 0) {
        delete g_active;
        delete g_proc;
        g_active = nullptr;
        g_proc = nullptr;
    }
}

ActiveAlarms* WinAlarmClock::active() { return g_active; }

int32_t WinAlarmClock::Set(WinAlarm& alarm) {
    std::lock_guard g(library_lock());
    // The callback captures the plain function pointer, so an expiry does not go through g_proc,
    // which the last clock deletes.
    const TimerProcPtrWrapper::Proc proc = g_proc->proc;
    const uint32_t id = plat::set_timer(alarm.period(), [proc](uint32_t timer) {
        proc(0, kTimerMessage, timer, plat::tick_count());
    });
    if (id == 0) return 0;
    g_active->list.push_front({&alarm, id});
    return 1;
}

int32_t WinAlarmClock::Kill(WinAlarm& alarm) {
    std::lock_guard g(library_lock());
    for (auto it = g_active->list.begin(); it != g_active->list.end(); ++it) {
        if (it->alarm != &alarm) continue;
        if (!plat::kill_timer(it->timer)) return 0;
        g_active->list.erase(it);
        return 1;
    }
    return 0;
}

// The timers run from the owning thread's message loop between the
// client's calls; the library's lock keeps them out of a call in progress
// on another thread.
int32_t timer_procedure(uint32_t window, uint32_t message, uint32_t timer, uint32_t time) {
    (void)window, (void)message, (void)time;
    std::lock_guard g(library_lock());
    if (!g_active) return 0;
    // OnTimer may stop its own alarm and so erase this entry: the loop returns right after the
    // call and does not advance from it.
    for (const AlarmAssoc& a : g_active->list)
        if (a.timer == timer) return a.alarm->running() ? a.alarm->OnTimer() : 0;
    return 0;
}

}  // namespace krab
