// The clock and refresh timer tests on the reference machine's CMOS clock
// and port 61h, with the test clock.
#include "cpu_date_roll_over.h"
#include "cpu_fixture.h"
#include "cpu_refresh_timer.h"
#include "cpu_rtc.h"
#include "cpu_time_update.h"
#include "platform/system.h"

#include <ctime>

namespace {

using namespace cputest;

class ClockTests : public CpuFixture {
protected:
    void machine(const std::string& lines) {
        made_ = clock_->ticks();
        use_reference_with(lines);
        ASSERT_TRUE(identify());
    }
    void reset() {
        errors_.DestroyRecords();
        drop_library();
    }
    uint8_t cmos(unsigned index) {
        uint8_t v = 0;
        sim_->cmos().read(index, &v);
        return v;
    }
    // The start time moved on by the test clock since the machine was made.
    std::string moved_on(const char* start, int64_t extra = 0) {
        std::tm tm{};
        std::sscanf(start, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec);
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        time_t t = timegm(&tm) + static_cast<time_t>((clock_->ticks() - made_) / 1000) + extra;
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", gmtime_r(&t, &tm));
        return text;
    }
    // True when the clock reads the start moved on by the time that passed
    // (to the second either way: the restore rounds).
    bool kept_time(const char* start) {
        const std::string now = clock_text();
        return now == moved_on(start) || now == moved_on(start, -1) || now == moved_on(start, 1);
    }
    uint64_t made_ = 0;
    // The clock as yymmdd hhmmss from its BCD registers, century first.
    std::string clock_text() {
        char text[32];
        std::snprintf(text, sizeof text, "%02X%02X-%02X-%02X %02X:%02X:%02X", cmos(0x32), cmos(9), cmos(8), cmos(7),
                      cmos(4), cmos(2), cmos(0));
        return text;
    }
};

TEST_F(ClockTests, BcdConversionsKeepEightBits) {
    EXPECT_EQ(BcdToBinary(0x59), 59);
    EXPECT_EQ(BcdToBinary(0x99), 99);
    EXPECT_EQ(BinaryToBcd(59), 0x59);
    EXPECT_EQ(BinaryToBcd(0), 0x00);
}

TEST_F(ClockTests, RefreshTimerPassesBetweenItsCounts) {
    const struct {
        const char* lines;
        bool passes;
        const char* count;
    } cases[] = {
        {"", true, nullptr},  // QEMU-like even toggling: about 8,000 of 16,000
        {"refresh toggling 2001000 13999000\n", true, nullptr},
        {"refresh toggling 13999000 2001000\n", true, nullptr},
        {"refresh toggling 2000000 14000000\n", false, "ref_count =  2000"},
        {"refresh toggling 14000000 2000000\n", false, "ref_count =  14000"},
        {"refresh stuck-low\n", false, "ref_count =  0"},
        {"refresh stuck-high\n", false, "ref_count =  16000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        reset();
        machine(c.lines);
        SetUserLevelEx(kCpuModuleName, ZVX_UL_DEVELOPER);  // the count is shown to developers
        auto* test = test_on<c_RefreshTimerTest>("Refresh Timer");
        ASSERT_NE(test, nullptr);
        const Outcome out = launch(*test);
        EXPECT_EQ(out.passed, c.passes);
        if (c.passes) {
            EXPECT_TRUE(errors().empty());
            continue;
        }
        bool told = false;
        for (const auto& t : out.tty) told = told || t.find(c.count) != std::string::npos;
        EXPECT_TRUE(told) << "no status line with " << c.count;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{2, 5, 5}));
    }
}

TEST_F(ClockTests, TimeUpdateSeesTheClockAdvance) {
    const struct {
        const char* lines;
        bool halt;
        bool nine_x;
        std::vector<std::string> texts;  // empty: passes
    } cases[] = {
        {"rtc 2004-01-15 10:20:30\n", false, false, {}},
        {"rtc 2004-01-15 23:59:59\n", false, false, {}},  // 86,399 then 0: past midnight
        {"rtc 2004-01-15 10:20:30\n", false, true, {}},
        {"rtc 2004-01-15 10:20:30\n", true, false, {"Expected Data = 37231, Actual Data = 37230"}},
        {"rtc 2004-01-15 10:20:30\nrtc-uip stuck\n", false, false, {"Expected Data = 1, Actual Data = 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + (c.halt ? " halted" : "") + (c.nine_x ? " 9x" : ""));
        reset();
        plat::set_os_profile(c.nine_x ? plat::OsProfile::Win98 : plat::OsProfile::WinXp);
        machine(c.lines);
        if (c.halt) sim_->cmos().write(0x0B, 0x82);
        if (c.nine_x) sim_->cmos().pulse_uip(3);  // the first try meets an update
        auto* test = test_on<c_RTCTimeUpdateTest>("Real Time Clock");
        ASSERT_NE(test, nullptr);
        const Outcome out = launch(*test);
        EXPECT_EQ(out.passed, c.texts.empty());
        if (c.texts.empty()) {
            EXPECT_TRUE(errors().empty());
            continue;
        }
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{3, 7, 7}));
        EXPECT_EQ(error_texts(errors()[0]), c.texts);
    }
}

TEST_F(ClockTests, DateRollOverRollsAndPutsTheClockBack) {
    // The clock ends as if never set, also across a leap day, a month's end
    // and into year 0 of the next century.
    const char* cases[] = {"2004-01-15 10:20:30", "2004-02-28 23:59:59", "2003-02-28 23:59:59",
                           "1999-12-31 23:59:58"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        for (auto os : {plat::OsProfile::WinXp, plat::OsProfile::Win98}) {
            reset();
            plat::set_os_profile(os);
            machine(std::string("rtc ") + c + "\n");
            auto* test = test_on<c_RTCDateRollOverTest>("Real Time Clock");
            ASSERT_NE(test, nullptr);
            const Outcome out = launch(*test);
            EXPECT_TRUE(out.passed);
            EXPECT_TRUE(errors().empty());
            EXPECT_TRUE(kept_time(c)) << clock_text() << " is not " << moved_on(c);
        }
    }
}

TEST_F(ClockTests, DateRollOverOfAStoppedClockFailsAndStillPutsItBack) {
    machine("rtc 2004-01-15 10:20:30\n");
    sim_->cmos().write(0x0B, 0x82);  // updates halted: the clock never rolls
    const Outcome out = launch(*test_on<c_RTCDateRollOverTest>("Real Time Clock"));
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{3, 7, 8}));
    EXPECT_EQ(error_texts(errors()[0]),
              (std::vector<std::string>{"Expected Data = 000101000001, Actual Data = 991231235959"}));
    // Put back near where it was (it stays halted there).
    EXPECT_EQ(clock_text().substr(0, 13), "2004-01-15 10") << clock_text();
}

}  // namespace
