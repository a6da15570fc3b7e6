/*
 * Tests the replaceable platform clock, mostly through a manual clock whose ticks and calendar
 * move only by sleeping or advancing. Some tests install it with set_clock and read it through the
 * free functions; others use a local clock object directly. The last one goes back to the real
 * clock and checks it loosely.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/clock.h"

namespace {

// The installed clock is shared by the whole process, so it is put back after each test, even a
// failed one.
struct ClockTest : ::testing::Test {
    ~ClockTest() override { plat::set_clock(nullptr); }
};

TEST_F(ClockTest, ManualClockMovesOnlyWhenTold) {
    auto manual = std::make_shared<plat::ManualClock>();
    plat::set_clock(manual);
    // A manual clock starts at 1000 ticks by default, so the later readings are 1000 + 250 +
    // 180000 = 181250.
    EXPECT_EQ(plat::tick_count64(), 1000u);
    plat::sleep_ms(250);  // a sleep advances at once
    manual->advance(180000);
    EXPECT_EQ(plat::tick_count64(), 181250u);
    EXPECT_EQ(plat::tick_count(), 181250u);
}

// The start lies 16 ticks below 2^32. Adding 0x20 gives 0x100000010, of which the 32-bit count
// keeps 0x10.
TEST_F(ClockTest, TickCountWrapsAt32Bits) {
    plat::set_clock(std::make_shared<plat::ManualClock>(plat::LocalTime{2001, 7, 3, 2, 0, 0, 0, 0}, 0xFFFFFFF0ull));
    static_cast<plat::ManualClock&>(plat::clock()).advance(0x20);
    EXPECT_EQ(plat::tick_count(), 0x10u);
    EXPECT_EQ(plat::tick_count64(), 0x100000010ull);
}

// The calendar follows the ticks across hours, days, month and year ends
// and leap days, and the weekday is derived from the date.
TEST_F(ClockTest, ManualLocalTimeFollowsTicks) {
    // The second and third cases differ by one millisecond, on either side of midnight. The last
    // also wraps the weekday from 6 to 0.
    struct Case {
        plat::LocalTime start;
        uint64_t advance_ms;
        plat::LocalTime want;
    } cases[] = {
        {{2001, 7, 3, 2, 9, 5, 7, 0}, 0, {2001, 7, 3, 2, 9, 5, 7, 0}},
        {{2001, 7, 3, 2, 9, 5, 7, 0}, 53692999, {2001, 7, 3, 2, 23, 59, 59, 999}},
        {{2001, 7, 3, 2, 9, 5, 7, 0}, 53693000, {2001, 7, 4, 3, 0, 0, 0, 0}},
        {{2001, 7, 3, 2, 9, 5, 7, 0}, 15ull * 3600 * 1000, {2001, 7, 4, 3, 0, 5, 7, 0}},
        {{2001, 12, 31, 1, 23, 59, 59, 500}, 500, {2002, 1, 1, 2, 0, 0, 0, 0}},
        {{2004, 2, 28, 6, 12, 0, 0, 0}, 24ull * 3600 * 1000, {2004, 2, 29, 0, 12, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        plat::ManualClock clock(c.start);
        clock.advance(c.advance_ms);
        plat::LocalTime t = clock.local_time();
        SCOPED_TRACE(testing::Message() << c.start.year << "-" << c.start.month << "-" << c.start.day << " +"
                                        << c.advance_ms);
        EXPECT_EQ(t.year, c.want.year);
        EXPECT_EQ(t.month, c.want.month);
        EXPECT_EQ(t.day, c.want.day);
        EXPECT_EQ(t.weekday, c.want.weekday);
        EXPECT_EQ(t.hour, c.want.hour);
        EXPECT_EQ(t.minute, c.want.minute);
        EXPECT_EQ(t.second, c.want.second);
        EXPECT_EQ(t.millisecond, c.want.millisecond);
    }
}

// Setting the calendar leaves the ticks at 1000 + 5000. Two more seconds from 23:59:58 then cross
// into the new year, and the weekday goes from 5 to 6.
TEST_F(ClockTest, SetLocalTimeKeepsTicks) {
    plat::ManualClock clock;
    clock.advance(5000);
    clock.set_local_time({1999, 12, 31, 5, 23, 59, 58, 0});
    EXPECT_EQ(clock.ticks(), 6000u);
    clock.advance(2000);
    plat::LocalTime t = clock.local_time();
    EXPECT_EQ(t.year, 2000);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.weekday, 6);
}

TEST_F(ClockTest, RealClockIsRestoredAndSane) {
    plat::set_clock(std::make_shared<plat::ManualClock>());
    EXPECT_TRUE(plat::clock().is_manual());
    plat::set_clock(nullptr);
    EXPECT_FALSE(plat::clock().is_manual());

    uint64_t a = plat::tick_count64();
    plat::sleep_ms(2);
    uint64_t b = plat::tick_count64();
    // Only a lower bound, since a real sleep may last longer than asked.
    EXPECT_GE(b, a + 2);
    plat::LocalTime t = plat::local_time();
    EXPECT_GE(t.year, 2020);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.weekday >= 0 && t.weekday <= 6);
    EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
}

}  // namespace
