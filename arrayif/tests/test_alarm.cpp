// The alarm clock on the platform's window-less timers, pumped by the
// thread that started the alarm, on a manual clock.
#include <gtest/gtest.h>

#include <memory>

#include "alarm.h"
#include "platform/clock.h"
#include "platform/windows.h"

namespace {

using namespace krab;

// Checks when alarms tick, stop and leave the list they share. The subclass counts its OnTimer
// calls, and the fixture's pass() moves a manual clock and then pumps messages, which is what
// delivers the ticks. Both steps are needed: advancing the clock alone runs no OnTimer.
class CountingAlarm : public WinAlarm {
public:
    explicit CountingAlarm(uint32_t period) : WinAlarm(period) {}
    int32_t OnTimer() override { return ++ticks; }
    WinAlarm* Clone() const override { return new CountingAlarm(*this); }
    int ticks = 0;
};

class Alarms : public ::testing::Test {
protected:
    void SetUp() override { plat::set_clock(clock_); }
    void TearDown() override { plat::set_clock(nullptr); }
    void pass(uint32_t ms) {
        clock_->advance(ms);
        plat::pump_messages();
    }
    std::shared_ptr<plat::ManualClock> clock_ = std::make_shared<plat::ManualClock>();
};

TEST_F(Alarms, ARunningAlarmTicksFromTheMessageLoopAtItsPeriod) {
    CountingAlarm a(500);
    EXPECT_EQ(a.running(), 0);
    EXPECT_EQ(a.Start(), 1);
    pass(499);
    EXPECT_EQ(a.ticks, 0);
    pass(1);
    EXPECT_EQ(a.ticks, 1);
    pass(500);
    EXPECT_EQ(a.ticks, 2);
}

TEST_F(Alarms, StartingARunningAlarmMakesNoSecondTimer) {
    CountingAlarm a(500);
    a.Start();
    a.Start();
    EXPECT_EQ(WinAlarmClock::active()->list.size(), 1u);
    pass(500);
    EXPECT_EQ(a.ticks, 1);
}

TEST_F(Alarms, AStoppedAlarmIgnoresLateTicks) {
    CountingAlarm a(500);
    a.Start();
    const uint32_t timer = WinAlarmClock::active()->list.front().timer;
    a.Stop();
    EXPECT_EQ(a.running(), 0);
    EXPECT_TRUE(WinAlarmClock::active()->list.empty());
    // Hands the procedure a WM_TIMER message for the removed timer, as if it had still been queued
    // when Stop ran. The id was saved before Stop because the list entry is gone afterwards.
    EXPECT_EQ(timer_procedure(0, 0x113, timer, 0), 0);
    pass(1000);
    EXPECT_EQ(a.ticks, 0);
}

TEST_F(Alarms, TheLastAlarmTakesTheSharedListWithIt) {
    {
        CountingAlarm a(500), b(2000);
        a.Start();
        b.Start();
        // Declared last, so destroyed first: the clone goes while a and b still hold their two
        // entries, and the list must outlast it.
        std::unique_ptr<WinAlarm> copy(b.Clone());
        EXPECT_EQ(copy->running(), 1);  // the flag is copied, the timer is not
        EXPECT_EQ(WinAlarmClock::active()->list.size(), 2u);
        EXPECT_EQ(WinAlarmClock::active()->list.front().alarm, &b);  // newest first
    }
    EXPECT_EQ(WinAlarmClock::active(), nullptr);
}

}  // namespace
