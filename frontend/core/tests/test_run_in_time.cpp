// Run-in times: the window in factory.ini, resuming after a power cycle,
// expiry across midnight, the pass counter and the display throttle.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "error_record.h"
#include "platform/clock.h"
#include "scripted_profile.h"
#include "td_time.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

// The buffer starts zeroed, so an item that is not stored reads as an empty text; EndRunIn's test
// relies on that. It holds 80 characters and the terminator.
std::string Factory(const char* section, const char* key) {
    char text[81] = {};
    GetSavedFactoryItem(section, key, text, sizeof text);
    return text;
}

class RunInTime : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        // The fourth field is the weekday, counted from Sunday as 0: 31 December 2026 is a
        // Thursday. The time is 23:50:00, ten minutes before both the day and the year change.
        clock_ = std::make_shared<plat::ManualClock>(plat::LocalTime{2026, 12, 31, 4, 23, 50, 0, 0});
        plat::set_clock(clock_);
        ZVXRunInOutlets out;
        // Times are kept as plain seconds, so 0 h 1 min 5 s is recorded as 65.
        out.setElapsedTime = [this](int32_t h, int32_t m, int32_t s) { elapsed.push_back(h * 3600 + m * 60 + s); };
        out.setRemainingTime = [this](int32_t h, int32_t m, int32_t s) { remaining.push_back(h * 3600 + m * 60 + s); };
        out.setPassCount = [this](int32_t n) { passes.push_back(n); };
        out.setTestTime = [this](uint16_t minutes) { testTime = minutes; };
        // The error is owned by this handler and freed when it returns; only its code is kept,
        // packed into one number. Parts 14, 9 and 69 become 140969.
        out.reportError = [this](std::unique_ptr<ZVXErrorClass> e) {
            errors.push_back(e->GetCodePart1() * 10000 + e->GetCodePart2() * 100 + e->GetCodePart3());
        };
        time_.SetOutlets(out);
    }
    // The clock is installed outside the fixture, so it must be taken out again or later tests
    // would run on this one's time.
    void TearDown() override { plat::set_clock(nullptr); }
    // The manual clock counts in milliseconds.
    void Advance(uint64_t seconds) { clock_->advance(seconds * 1000); }

    std::shared_ptr<plat::ManualClock> clock_;
    ZVXTestDispatcherTime time_;
    std::vector<int32_t> elapsed, remaining, passes, errors;
    // Stays -1 until a test time is really set, which tells "not set" from 0 minutes.
    int32_t testTime = -1;
};

TEST_F(RunInTime, NewRunInStoresItsWindowAndExpiresAcrossMidnight) {
    ScriptedProfile profile;
    profile.numbers = {{"TestHrs", 0}, {"TestMins", 20}};
    time_.ResetTime(0);
    EXPECT_EQ(testTime, 20);
    EXPECT_EQ(Factory("Run-in Starting Time Parameters", "StartHour"), "23");
    // 23:50 on the last day of the year plus 20 minutes: 00:10 the next year.
    EXPECT_EQ(Factory("Run-in Ending Time Parameters", "EndYear"), "2027");
    EXPECT_EQ(Factory("Run-in Ending Time Parameters", "EndMonth"), "1");
    EXPECT_EQ(Factory("Run-in Ending Time Parameters", "EndDay"), "1");
    EXPECT_EQ(Factory("Run-in Ending Time Parameters", "EndHour"), "0");
    EXPECT_EQ(Factory("Run-in Ending Time Parameters", "EndMinute"), "10");
    EXPECT_EQ(time_.End().weekday, 5);  // a Friday
    EXPECT_EQ(Factory("Vastel Manufacturing", "NumberOfPasses"), "1");
    EXPECT_EQ(passes, std::vector<int32_t>{1});

    // The end itself still belongs to the run-in. 23:50:00 plus 1200 s is exactly 00:10:00, so
    // only the second after it counts as expired.
    Advance(20 * 60);
    EXPECT_FALSE(time_.IsRunInExpired());  // 00:10:00 is not later than the end
    Advance(1);
    EXPECT_TRUE(time_.IsRunInExpired());
}

TEST_F(RunInTime, ResumedRunInKeepsTheStoredEnd) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // ResetTime reads it.
    std::ofstream(file("factory.ini")) << "[Run-in Starting Time Parameters]\nStartYear=2026\nStartMonth=12\nStartDay=31\n"
                                          "StartHour=22\nStartMinute=0\nStartSecond=0\n"
                                          "[Run-in Ending Time Parameters]\nEndYear=2027\nEndMonth=1\nEndDay=1\n"
                                          "EndHour=1\nEndMinute=30\nEndSecond=0\n"
                                          "[Vastel Manufacturing]\nIndexOfTestNumber=4\nNumberOfPasses=3\n";
    ScriptedProfile profile;
    profile.numbers = {{"TestHrs", 5}};  // the stored window wins
    time_.ResetTime(0);
    // The length comes from the stored window, 22:00 to 01:30 the next day, which is 3 h 30 min.
    // Neither the profile's 5 hours nor the clock's 23:50 enters into it.
    EXPECT_EQ(time_.RunInHours(), 3);
    EXPECT_EQ(time_.RunInMinutes(), 30);
    EXPECT_EQ(time_.End().hour, 1);
    EXPECT_EQ(time_.End().minute, 30);
    EXPECT_EQ(Factory("Vastel Manufacturing", "NumberOfPasses"), "3");
    // Still 22 and not the clock's 23: resuming must not move the stored start.
    EXPECT_EQ(Factory("Run-in Starting Time Parameters", "StartHour"), "22");
}

TEST_F(RunInTime, BadStoredWindowCountsAsNone) {
    // The second window ends an hour before it starts, and the third starts and ends at the same
    // moment.
    for (const char* window :
         {"[Run-in Starting Time Parameters]\nStartYear=2000\n[Run-in Ending Time Parameters]\nEndYear=2027\n",
          "[Run-in Starting Time Parameters]\nStartYear=2027\nStartHour=5\n"
          "[Run-in Ending Time Parameters]\nEndYear=2027\nEndHour=4\n",
          "[Run-in Starting Time Parameters]\nStartYear=2027\n[Run-in Ending Time Parameters]\nEndYear=2027\n"}) {
        SCOPED_TRACE(window);
        std::ofstream(file("factory.ini")) << window;
        EXPECT_FALSE(time_.IsRunInTimed());
    }
    // Without a window the profile's numbers count, the DXM ones last.
    ScriptedProfile profile;
    // The third bad window is still in factory.ini, so this also shows that a rejected window does
    // not keep the profile's numbers from being used. 2 h 15 min makes 8100 s.
    profile.dxm = {{"RunInHrs", 2}, {"RunInMins", 15}};
    EXPECT_TRUE(time_.IsRunInTimed());
    EXPECT_EQ(time_.RunInSeconds(), 2 * 3600 + 15 * 60);
}

TEST_F(RunInTime, DisplaysRefreshAtMostEveryTenSecondsUnlessForced) {
    // Seconds after the reset: shown at 3, skipped at 8, shown at 8 because forced, and shown at
    // 18, ten seconds after the last refresh.
    time_.ResetTime(1);
    Advance(3);
    time_.UpdateTestTimes(0, 0);
    Advance(5);
    time_.UpdateTestTimes(0, 0);  // 5 s later: skipped
    time_.UpdateTestTimes(1, 0);  // forced
    Advance(10);
    time_.UpdateTestTimes(0, 0);
    EXPECT_EQ(elapsed, (std::vector<int32_t>{3, 8, 18}));
    EXPECT_TRUE(remaining.empty());  // no run-in
}

TEST_F(RunInTime, RemainingTimeCountsDownToZero) {
    ScriptedProfile profile;
    profile.numbers = {{"TestMins", 1}};
    time_.ResetTime(0);
    // The clock stands still here; the second argument supplies the elapsed seconds. Of 60 s, 20
    // leave 40, while 90 would give -30 and is held at 0.
    time_.UpdateTestTimes(1, 20);
    time_.UpdateTestTimes(1, 90);
    EXPECT_EQ(remaining, (std::vector<int32_t>{40, 0}));
}

TEST_F(RunInTime, EndRunInFailsARunThatNeverFinishedAPass) {
    struct Case {
        const char* passes;
        int32_t result;
        bool error;
    };
    // The stored number is that of the pass under way, so 1 means that none was finished and the
    // run fails, while 3 means that two were.
    for (const Case& c : {Case{"1", 0, true}, Case{"3", 1, false}}) {
        SCOPED_TRACE(c.passes);
        errors.clear();
        std::ofstream(file("factory.ini")) << "[Vastel Manufacturing]\nNumberOfPasses=" << c.passes
                                           << "\n[Run-in Ending Time Parameters]\nEndMinute=10\n";
        // Starts as passed, so a 0 afterwards can only come from EndRunIn, and in the second case
        // the 1 must survive.
        int32_t result = 1;
        time_.EndRunIn(&result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(errors, c.error ? std::vector<int32_t>{140969} : std::vector<int32_t>{});
        // Whatever the result, the window is removed and the counter goes back to 1, so the next
        // run-in does not resume this one.
        EXPECT_EQ(Factory("Run-in Ending Time Parameters", "EndMinute"), "");
        EXPECT_EQ(Factory("Vastel Manufacturing", "NumberOfPasses"), "1");
    }
}

TEST_F(RunInTime, CountPassAdvancesWhenForcedOrUnset) {
    time_.CountPass(0);  // unset: becomes 1
    time_.CountPass(0);  // set: stays
    time_.CountPass(1);
    // The display is told on every call, even when the number stays the same; hence the second 1.
    EXPECT_EQ(passes, (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(Factory("Vastel Manufacturing", "NumberOfPasses"), "2");
}

TEST(RunInCalendar, AddSecondsCarriesDaysMonthsAndLeapYears) {
    struct Case {
        plat::LocalTime from;
        int64_t seconds;
        int year, month, day, hour, minute, weekday;
    };
    // The weekday passed in is 0 throughout and wrong for the first and third dates, so the
    // expected one has to be worked out from the resulting date. In the third case, 30 days from
    // 31 January pass the 28 days of February and end on 2 March.
    for (const Case& c : {Case{{2028, 2, 28, 0, 23, 0, 0, 0}, 3600, 2028, 2, 29, 0, 0, 2},
                          Case{{2027, 2, 28, 0, 23, 0, 0, 0}, 3600, 2027, 3, 1, 0, 0, 1},
                          Case{{2026, 1, 31, 0, 12, 0, 0, 0}, 86400 * 30, 2026, 3, 2, 12, 0, 1}}) {
        const plat::LocalTime t = ZVXTestDispatcherTime::AddSeconds(c.from, c.seconds);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.weekday, c.weekday);
    }
}

}  // namespace
