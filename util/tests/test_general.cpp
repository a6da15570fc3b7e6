/*
 * Tests the general utility calls: Windows version and machine checks, counters and cache
 * flushing, drive search, time and number texts, the failure queue, debug output, string and file
 * helpers, services and program starts. Tests prepare simulated platform state, such as the OS
 * profile, registry, INI entries, drives or clock, then call the utility and compare its result,
 * its buffers and the captured debug lines. That platform state is shared by the whole process, so
 * the fixture resets much of it around each test. Many tests build on their own earlier steps, so
 * the order of statements within them matters.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/disks.h"
#include "platform/errors.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

class General : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        plat::reg_reset();
        // The capture holds a pointer to this fixture, so TearDown has to remove it before the
        // object goes away.
        plat::set_debug_capture([this](const std::string& line) { debug_.push_back(line); });
    }
    void TearDown() override {
        plat::set_debug_capture(nullptr);
        plat::set_message_box_hook(nullptr);
        // Tests that set no profile of their own rely on WinXp being put back here.
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::set_clock(nullptr);
        plat::reg_reset();
    }
    // Installs a clock that moves without real waiting, so delays of seconds or minutes can be
    // measured exactly. The platform keeps using it until TearDown sets the clock back to null.
    std::shared_ptr<plat::ManualClock> manual_clock() {
        auto c = std::make_shared<plat::ManualClock>();
        plat::set_clock(c);
        return c;
    }
    // Matches any part of any line captured so far in the test, so a hit does not show which call
    // wrote it.
    bool debug_has(const std::string& part) const {
        for (const auto& line : debug_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> debug_;
};

// --- Windows version --------------------------------------------------------

TEST_F(General, WindowsVersionMaskPerProfile) {
    using P = plat::OsProfile;
    struct Case {
        P profile;
        int32_t platform;
        uint32_t holds;  // every bit that must hold; the others must not
    };
    const Case cases[] = {
        {P::Win95, 1, ZVX_WIN_95},
        {P::Win98, 1, ZVX_WIN_98_ME},
        {P::WinMe, 1, ZVX_WIN_98_ME},
        {P::Nt4, 2, ZVX_WIN_NT4},
        {P::Win2000, 2, ZVX_WIN_NT5},
        {P::WinXp, 2, ZVX_WIN_NT5 | ZVX_WIN_NT51},
        {P::Win2003, 2, ZVX_WIN_NT5 | ZVX_WIN_NT51 | ZVX_WIN_NT52},
        {P::Vista, 2, 0},
    };
    for (const Case& c : cases) {
        plat::set_os_profile(c.profile);
        SCOPED_TRACE(static_cast<int>(c.profile));
        EXPECT_EQ(GetWindowsVersion(), c.platform);
        // Doubling the bit visits each single flag up to ZVX_WIN_NT52, so flags that must be
        // absent are checked as well. WinXp, for instance, has to answer for NT5 and NT51 and
        // refuse the rest.
        for (uint32_t bit = 1; bit <= ZVX_WIN_NT52; bit <<= 1) EXPECT_EQ(IsWindowsVersion(bit), (c.holds & bit) != 0) << bit;
    }
    plat::set_os_profile(P::Nt4);
    // A mask with several bits asks whether at least one holds: Nt4 and Win95 each satisfy one
    // half of this mask, Win2000 neither.
    EXPECT_TRUE(IsWindowsVersion(ZVX_WIN_NT4 | ZVX_WIN_95));
    plat::set_os_profile(P::Win95);
    EXPECT_TRUE(IsWindowsVersion(ZVX_WIN_NT4 | ZVX_WIN_95));
    plat::set_os_profile(P::Win2000);
    EXPECT_FALSE(IsWindowsVersion(ZVX_WIN_NT4 | ZVX_WIN_95));
    plat::set_os_profile(P::Vista);
    // Vista matches no flag, so even a mask of all ones gives false.
    EXPECT_FALSE(IsWindowsVersion(0xFFFFFFFFu));
}

TEST_F(General, MachineChecks) {
    EXPECT_FALSE(IsOrvex());
    {
        vsltest::ScopedEnv cpu("Cpu", "alpha");
        EXPECT_FALSE(IsOrvex()) << "the text is compared as written";
    }
    {
        vsltest::ScopedEnv cpu("Cpu", "DEC_ALPHA_21164");
        EXPECT_TRUE(IsOrvex());
    }
    // Both ScopedEnv blocks have ended, so this answer comes from the profile entry. The whole
    // value counts: "255" is accepted, while "2550", which merely starts with it, is not.
    ASSERT_TRUE(plat::profile_write_string("System", "CpuType", "255", "VSLDIAG.INI"));
    EXPECT_TRUE(IsOrvex());
    ASSERT_TRUE(plat::profile_write_string("System", "CpuType", "2550", "VSLDIAG.INI"));
    EXPECT_FALSE(IsOrvex());

    EXPECT_FALSE(GetTestingInterface());
    ASSERT_TRUE(plat::profile_write_string("Diagnostics", "FactoryPrompts", "YES", "VSLDIAG.INI"));
    EXPECT_TRUE(GetTestingInterface());

    // No hardware access yet: the port reads 0 and there is no BIOS table.
    EXPECT_FALSE(IsPlux901Attached(0x378));
    EXPECT_FALSE(IsVastelBios());
    uint8_t sense = 0x5A;
    EXPECT_TRUE(ReadAudioSenseByteEx(&sense));
    plat::set_os_profile(plat::OsProfile::Win98);
    EXPECT_TRUE(ReadAudioSenseByteEx(&sense));
}

// ASSERT macros need a function returning void. A failure here leaves only this helper, and the
// calling test goes on.
void set_dyn_value(const char* name, uint32_t value) {
    plat::HKey key = 0;
    ASSERT_EQ(plat::reg_create_key(plat::kHkeyDynData, "PerfStats\\StatData", &key), 0u);
    ASSERT_EQ(plat::reg_set_value(key, name, plat::kRegBinary, &value, sizeof value), 0u);
    plat::reg_close_key(key);
}

void delete_dyn_value(const char* name) {
    plat::HKey key = 0;
    ASSERT_EQ(plat::reg_open_key(plat::kHkeyDynData, "PerfStats\\StatData", &key), 0u);
    plat::reg_delete_value(key, name);
    plat::reg_close_key(key);
}

TEST_F(General, PerfStatCountersAndCacheFlush) {
    uint32_t value = 99;
    // Index 2 names no counter. Index 1 reads KERNEL\CPUUsage and index 0 reads VFAT\DirtyData, as
    // the next steps show.
    EXPECT_EQ(GetDynamicPerfStatData(2, &value), -1);
    set_dyn_value("KERNEL\\CPUUsage", 42);
    set_dyn_value("VFAT\\DirtyData", 0x1234);
    EXPECT_EQ(GetDynamicPerfStatData(1, &value), 0);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(GetDynamicPerfStatData(0, &value), 0);
    EXPECT_EQ(value, 0x1234u);

    // A dirty cache that never drains: the 9x flush gives up after 10 s.
    auto clock = manual_clock();
    plat::set_os_profile(plat::OsProfile::Win98);
    uint64_t start = plat::tick_count64();
    FlushWindowsCache();
    EXPECT_GE(plat::tick_count64() - start, 10000u);
    // The upper bound limits how far the flush may overshoot its 10 seconds between two looks at
    // the counter.
    EXPECT_LT(plat::tick_count64() - start, 10100u);

    set_dyn_value("VFAT\\DirtyData", 0);
    start = plat::tick_count64();
    FlushWindowsCache();
    // With nothing dirty the flush returns without letting the clock advance at all.
    EXPECT_EQ(plat::tick_count64(), start);

    // The counter is dirty again, so only the change of profile can explain why no time passes.
    set_dyn_value("VFAT\\DirtyData", 1);
    plat::set_os_profile(plat::OsProfile::WinXp);
    FlushWindowsCache();
    EXPECT_EQ(plat::tick_count64(), start) << "NT returns at once";

    // A counter that is not there: the enumeration's end is the answer.
    delete_dyn_value("VFAT\\DirtyData");
    // A recognisable value, to show that a failed read leaves the caller's variable alone.
    value = 99;
    EXPECT_EQ(GetDynamicPerfStatData(0, &value), static_cast<int32_t>(plat::kErrNoMoreItems));
    EXPECT_EQ(value, 99u);
}

// Describes one simulated drive. A nonzero geometry_error is the error number reported when the
// drive's geometry is asked for.
plat::PhysicalDrive drive(uint32_t index, uint32_t media, uint32_t geometry_error = 0) {
    plat::PhysicalDrive d;
    d.index = index;
    d.name = "PhysicalDrive" + std::to_string(index);
    d.media_type = media;
    d.geometry_error = geometry_error;
    return d;
}

// One test: the answer, once found, is remembered for the process.
TEST_F(General, FirstFixedDriveSearchStopsAtAGapAndIsRemembered) {
    // The searches that find nothing have to come before the first success: a null answer is not
    // remembered, but a found path is, and would hide everything after it.
    plat::set_physical_drives_for_test(std::vector<plat::PhysicalDrive>{});
    EXPECT_EQ(FindFirstFixedDrive(), nullptr);

    plat::set_physical_drives_for_test(
        std::vector<plat::PhysicalDrive>{drive(0, plat::kMediaRemovable), drive(2, plat::kMediaFixed)});
    EXPECT_EQ(FindFirstFixedDrive(), nullptr) << "numbering ends at the missing drive 1";

    // Drive 0 is removable and drive 1 fails with error 21. Both are passed over without ending
    // the search, unlike a missing number.
    plat::set_physical_drives_for_test(std::vector<plat::PhysicalDrive>{
        drive(0, plat::kMediaRemovable), drive(1, plat::kMediaFixed, 21), drive(2, plat::kMediaFixed)});
    const char* path = FindFirstFixedDrive();
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "\\\\.\\PhysicalDrive2");
    EXPECT_TRUE(debug_has("FindFirstFixedDrive: PhysicalDrive1 Couldn't get drive geometry: 21"));

    // Drive 0 is now the only fixed drive, yet the remembered path to drive 2 is still returned.
    plat::set_physical_drives_for_test(std::vector<plat::PhysicalDrive>{drive(0, plat::kMediaFixed)});
    EXPECT_STREQ(FindFirstFixedDrive(), "\\\\.\\PhysicalDrive2");
    plat::set_physical_drives_for_test(std::nullopt);
}

// --- time, date and numbers -------------------------------------------------

TEST_F(General, ElapsedTimeRoundsUpToSeconds) {
    struct Case {
        uint32_t ms;
        const char* text;
    };
    // Any started second counts in full: 3599001 ms becomes 3600 s and so 1:00:00. The largest
    // input gives 4294968 s, or 1193:02:48, so rounding up must not wrap in 32 bits.
    const Case cases[] = {
        {0, "0:00:00"},       {1, "0:00:01"},        {1000, "0:00:01"},         {1001, "0:00:02"},
        {61000, "0:01:01"},   {3600000, "1:00:00"},  {3599001, "1:00:00"},      {3599000, "0:59:59"},
        {0xFFFFFFFFu, "1193:02:48"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        EXPECT_EQ(ZVXFormatTime(buffer, c.ms), static_cast<int32_t>(std::strlen(c.text))) << c.ms;
        EXPECT_STREQ(buffer, c.text) << c.ms;
    }
    // Three numbers of up to 11 characters, two colons and the terminator need 36 bytes.
    char buffer[48];
    EXPECT_EQ(ZVXFormatTimeEx(buffer, 12, 3, 4), 8);
    EXPECT_STREQ(buffer, "12:03:04");
    // The smallest int is written as a difference because 2147483648 itself does not fit an int.
    ZVXFormatTimeEx(buffer, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1);
    EXPECT_STREQ(buffer, "-2147483648:-2147483648:-2147483648");
}

TEST_F(General, ShortDateFollowsThePicture) {
    char buffer[64];
    FormatShortDate(buffer, 7, 3, 2001);
    EXPECT_STREQ(buffer, "7/3/01") << "default picture";

    struct Case {
        const char* picture;
        const char* text;
    };
    // Letters count in either case, and the length of a run sets the smallest width, so MMM turns
    // 7 into 007. Four y's give the full year, while two or three give its last two digits.
    const Case cases[] = {
        {"dd.MM.yyyy", "03.07.2001"}, {"yyyy-mm-DD", "2001-07-03"}, {"d/M/yyy", "3/7/01"},
        {"MMM d, yy", "007 3, 01"},   {"ddddddddddddddddddd", "0000000000000000003"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(plat::profile_write_string("intl", "sShortDate", c.picture, "WIN.INI"));
        FormatShortDate(buffer, 7, 3, 2001);
        EXPECT_STREQ(buffer, c.text) << c.picture;
    }
    ASSERT_TRUE(plat::profile_write_string("intl", "sShortDate", "yy", "WIN.INI"));
    FormatShortDate(buffer, 1, 1, 1999);
    EXPECT_STREQ(buffer, "99");
    // A picture longer than 19 characters is cut there.
    ASSERT_TRUE(plat::profile_write_string("intl", "sShortDate", "dddddddddddddddddddddddddddddd", "WIN.INI"));
    FormatShortDate(buffer, 7, 3, 2001);
    EXPECT_EQ(std::strlen(buffer), 19u);
}

// Writes to the .Default user's settings, the place FormatTime reads on NT 5.
void set_intl(const char* name, const char* value) {
    EXPECT_EQ(ZVXWriteRegistryString(plat::kHkeyUsers, ".Default\\Control Panel\\International", name, value), 0);
}

struct TimeCase {
    int hours, minutes, seconds;
    const char* text;
};

void expect_times(const std::vector<TimeCase>& cases) {
    for (const TimeCase& c : cases) {
        char buffer[64];
        FormatTime(buffer, c.hours, c.minutes, c.seconds);
        EXPECT_STREQ(buffer, c.text) << c.hours << ":" << c.minutes << ":" << c.seconds;
    }
}

// Expected under a 12-hour clock with leading zeros on. Hour 9 is padded but 21 becomes a plain 9,
// hours 0 and 12 both show as 12, and a seconds value of 60 leaves the seconds out. The registry
// and profile tests share this table, as both sources must give the same texts.
const std::vector<TimeCase> kTwelveHourLeadingZero = {
    {9, 5, 7, "09:05:07AM"}, {21, 5, 7, "9:05:07PM"}, {0, 5, 7, "12:05:07AM"},
    {12, 0, 0, "12:00:00PM"}, {9, 5, 60, "09:05AM"},
};

TEST_F(General, TimeFromTheRegistryOnNt5) {
    // Each round sets all five values again, because the end of the previous one left a 24-hour
    // clock, another separator and another suffix.
    for (auto profile : {plat::OsProfile::Win2000, plat::OsProfile::WinXp}) {
        plat::set_os_profile(profile);
        set_intl("s1159", "AM");
        set_intl("s2359", "PM");
        set_intl("sTime", ":");
        set_intl("iTime", "0");
        set_intl("iTLZero", "1");
        expect_times(kTwelveHourLeadingZero);
        set_intl("iTime", "1");
        set_intl("sTime", ".x");  // one character is kept
        set_intl("s1159", "VormittagsLang");
        // In 24-hour mode no suffix is added, even though both are set, and hour 9 is still
        // padded.
        expect_times({{21, 5, 7, "21.05.07"}, {9, 5, 7, "09.05.07"}});
    }
    // Settings that cannot be read stay empty or 0: a 12-hour clock without
    // separator or suffixes.
    plat::HKey key = 0;
    ASSERT_EQ(plat::reg_open_key(plat::kHkeyUsers, ".Default\\Control Panel\\International", &key), 0u);
    // Deleting the values also removes what the loop left behind. Minutes and seconds keep two
    // digits, so 9, 5, 7 runs together as 90507.
    for (const char* name : {"s1159", "s2359", "sTime", "iTime", "iTLZero"}) plat::reg_delete_value(key, name);
    plat::reg_close_key(key);
    expect_times({{9, 5, 7, "90507"}});
}

TEST_F(General, TimeFromTheProfileElsewhere) {
    plat::set_os_profile(plat::OsProfile::Win98);
    set_intl("iTime", "1");  // the registry is not read outside NT 5
    // A 24-hour setting taken from the registry would show 21 here. Without profile entries the
    // result is a 12-hour clock with colons, no padding and no suffix.
    expect_times({{21, 5, 7, "9:05:07"}, {0, 0, 0, "12:00:00"}});
    ASSERT_TRUE(plat::profile_write_string("intl", "s1159", "AM", "WIN.INI"));
    ASSERT_TRUE(plat::profile_write_string("intl", "s2359", "PM", "WIN.INI"));
    ASSERT_TRUE(plat::profile_write_string("intl", "iTLZero", "1", "WIN.INI"));
    expect_times(kTwelveHourLeadingZero);
    // Nt4 reads the same profile entries, so the table holds without setting anything again.
    plat::set_os_profile(plat::OsProfile::Nt4);
    expect_times(kTwelveHourLeadingZero);
}

TEST_F(General, FloatInFixedNotation) {
    struct Case {
        double value;
        int decimals;
        uint32_t length;
        const char* text;
    };
    // The zero before the point is dropped, and zero or negative decimals still leave the point.
    // Rounding can carry, as 0.999 becomes 1.00. The length includes the terminator, so 4 leaves
    // "123" of 123.46.
    const Case cases[] = {
        {0.5, 2, 32, ".50"},   {-12.345, 1, 32, "-12.3"}, {3.14159, 3, 32, "3.142"}, {0.999, 2, 32, "1.00"},
        {2.0, 0, 32, "2."},    {-0.26, 1, 32, "-.3"},     {0.0, 2, 32, ".00"},       {100.0, -3, 32, "100."},
        {123.456, 2, 4, "123"}, {1e300, 2, 8, "1000000"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        FloatToString(c.value, c.decimals, buffer, c.length);
        EXPECT_STREQ(buffer, c.text) << c.value << " " << c.decimals;
    }
    // A length of 1 has room for the terminator alone.
    char one[1] = {'#'};
    FloatToString(1.5, 1, one, 1);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(General, DelayMilliFollowsThePlatformClock) {
    auto clock = manual_clock();
    uint64_t start = plat::tick_count64();
    // Three minutes pass on the manual clock, not in real time.
    DelayMilli(180000);
    EXPECT_EQ(plat::tick_count64() - start, 180000u);
    DelayMilli(0);
    EXPECT_EQ(plat::tick_count64() - start, 180000u);
}

// --- failure queue, debugging -----------------------------------------------

TEST_F(General, FailureQueueKeepsOrderAndLimit) {
    uint16_t a = 0, b = 0, c = 0;
    char t1[ZVX_FAILURE_TEXT_MAX + 1], t2[ZVX_FAILURE_TEXT_MAX + 1];
    EXPECT_EQ(GetFrontEndFailure(&a, &b, &c, t1, t2), -1);

    // Twice round the ring so both indices wrap.
    for (int round = 0; round < 2; ++round) {
        // Fills the queue to its limit of 256. Odd entries pass null as the second text, which
        // must come back as an empty string.
        for (uint16_t i = 0; i < 256; ++i)
            ASSERT_EQ(ReportFrontEndFailure(i, uint16_t(i + 1), uint16_t(i + 2), ("first " + std::to_string(i)).c_str(),
                                            i % 2 ? nullptr : "second"),
                      1);
        // The entry beyond the limit is refused and must not displace an older one; the loop below
        // still finds entry 0 first and then reaches the end after 256.
        EXPECT_EQ(ReportFrontEndFailure(1, 2, 3, "x", "y"), -1);
        for (uint16_t i = 0; i < 256; ++i) {
            ASSERT_EQ(GetFrontEndFailure(&a, &b, &c, t1, t2), 1);
            EXPECT_EQ(a, i);
            EXPECT_EQ(b, i + 1);
            EXPECT_EQ(c, i + 2);
            EXPECT_EQ(std::string(t1), "first " + std::to_string(i));
            EXPECT_STREQ(t2, i % 2 ? "" : "second");
        }
        EXPECT_EQ(GetFrontEndFailure(&a, &b, &c, t1, t2), -1);
    }

    std::string long_text(300, 'L');
    ASSERT_EQ(ReportFrontEndFailure(1, 2, 3, long_text.c_str(), long_text.c_str()), 1);
    char big1[400], big2[400];
    std::memset(big1, '#', sizeof big1);
    ASSERT_EQ(GetFrontEndFailure(&a, &b, &c, big1, big2), 1);
    EXPECT_EQ(std::strlen(big1), 100u);
    // A text cut to 100 characters has its terminator at index 100, so index 101 must keep its
    // fill.
    EXPECT_EQ(big1[101], '#');
    EXPECT_EQ(std::strlen(big2), 100u);
}

TEST_F(General, DebugOutputIsBounded) {
    std::string long_text(2000, 'D');
    // The limit applies to the formatted text as a whole: 499 of the 2000 letters remain and the
    // "|5" after them is lost.
    OutputDebugStringW95("%s|%d", long_text.c_str(), 5);
    ASSERT_EQ(debug_.size(), 1u);
    EXPECT_EQ(debug_[0], std::string(499, 'D'));

    plat::set_last_error(plat::kErrAccessDenied);
    EXPECT_EQ(OutputDebugLastError("Open"), plat::kErrAccessDenied);
    ASSERT_EQ(debug_.size(), 2u);
    // rfind from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(debug_[1].rfind("Open error:5 ", 0), 0u) << debug_[1];
    EXPECT_EQ(debug_[1].back(), '\n');
    // Reporting the error must leave it set, so that a caller can still ask for it afterwards.
    EXPECT_EQ(plat::last_error(), plat::kErrAccessDenied);

    // An error number with no message text takes the fallback wording, and a null caption is
    // accepted.
    plat::set_last_error(777777);
    OutputDebugLastError(nullptr);
    EXPECT_NE(debug_.back().find(" FormatMessage failed error: "), std::string::npos) << debug_.back();
}

TEST_F(General, FrontEndStringsNeedTheFrontEnd) {
    EXPECT_STREQ(GetFEResourceString(1003), "Front End Handle to Resources Not Available");
}

// --- texts, buffers and files -----------------------------------------------

TEST_F(General, StripHelpers) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Spaces are removed at both ends only. The tab counts as text, so "\tx " loses just its last
    // character.
    for (const Case& c : {Case{"  ab c  ", "ab c"}, Case{"", ""}, Case{"    ", ""}, Case{"x", "x"},
                          Case{"\tx ", "\tx"}}) {
        char buffer[32];
        std::strcpy(buffer, c.in);
        StripExtraSpace(buffer);
        EXPECT_STREQ(buffer, c.out) << '"' << c.in << '"';
    }

    struct CrCase {
        const char* in;
        const char* out;
    };
    // Leading spaces and line breaks are skipped in any mix, then the text ends at the next break.
    // The return value is the length of what is left.
    for (const CrCase& c : {CrCase{"\r\n  line one\r\nline two", "line one"}, CrCase{"plain", "plain"},
                            CrCase{"\n\n\n", ""}, CrCase{"a\nb", "a"}, CrCase{" \r x", "x"}}) {
        char buffer[64];
        std::strcpy(buffer, c.in);
        EXPECT_EQ(StripCarriageReturnsAndLineFeeds(buffer, sizeof buffer), static_cast<int32_t>(std::strlen(c.out)));
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
    // The length bounds the work even when no terminator lies within it.
    char field[8] = {'\n', 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    EXPECT_EQ(StripCarriageReturnsAndLineFeeds(field, sizeof field), 7);
    EXPECT_STREQ(field, "abcdefg");
    // With nothing to strip there is no room for a terminator, so the four bytes stay as they are
    // and are compared by memcmp instead of as a string.
    char full[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(StripCarriageReturnsAndLineFeeds(full, sizeof full), 4);
    EXPECT_EQ(std::memcmp(full, "wxyz", 4), 0);

    // Only the first ten bytes belong to the field. The terminator goes to index 6, after the last
    // character that is not a space.
    char padded[12] = {'D', 'I', 'S', 'K', ' ', '1', ' ', ' ', ' ', ' ', 'Z', 'Z'};
    StripTrailingSpaces(padded, 10);
    EXPECT_STREQ(padded, "DISK 1");
    EXPECT_EQ(padded[10], 'Z') << "wrote past the length";
    char spaces[3] = {' ', ' ', ' '};
    StripTrailingSpaces(spaces, 3);
    EXPECT_EQ(spaces[0], '\0');

    EXPECT_TRUE(ByteCompareBuffers("abcX", "abcY", 3));
    EXPECT_FALSE(ByteCompareBuffers("abcX", "abcY", 4));
    // A length of 0 compares equal even for null pointers, while one null pointer with a length
    // above 0 is a mismatch.
    EXPECT_TRUE(ByteCompareBuffers(nullptr, nullptr, 0));
    EXPECT_FALSE(ByteCompareBuffers("a", nullptr, 1));
}

TEST_F(General, FilesAndTempPaths) {
    std::ofstream(file("Report.TXT")) << "x";
    // The file was created as Report.TXT, so names match without regard to case, with a leading
    // ".\" and through wildcards.
    EXPECT_TRUE(DoesFileExist("report.txt"));
    EXPECT_TRUE(DoesFileExist(".\\Report.TXT"));
    EXPECT_TRUE(DoesFileExist("*.txt"));
    EXPECT_TRUE(DoesFileExist("Rep?rt.*"));
    EXPECT_FALSE(DoesFileExist("*.log"));
    EXPECT_FALSE(DoesFileExist("missing.txt"));
    EXPECT_FALSE(DoesFileExist(""));

    char buffer[512];
    GetFullTempPath("tempfile.wav", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, ".\\tempfile.wav");

    vsltest::TempDir tmp;
    vsltest::ScopedEnv tmpdir("TMPDIR", tmp.path());
    // Until this entry is set the path stays in the current folder. With it, the path moves under
    // TMPDIR, and the $VSLDIAG folder is created by the call itself.
    ASSERT_TRUE(plat::profile_write_string("Diagnostics", "UseTempPath", "1", "VSLDIAG.INI"));
    GetFullTempPath("tempfile.wav", buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), tmp.path() + "/$VSLDIAG/tempfile.wav");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "/$VSLDIAG"));

    char small[8];
    std::memset(small, '#', sizeof small);
    // A size of 6 allows five characters and a terminator, so index 6 must stay untouched although
    // the array is larger.
    GetFullTempPath("tempfile.wav", small, 6);
    EXPECT_EQ(std::strlen(small), 5u);
    EXPECT_EQ(small[6], '#');
}

// --- services and programs --------------------------------------------------

TEST_F(General, ServiceAndDriverStatus) {
    plat::services_reset();
    EXPECT_EQ(GetServiceStatus("Missing"), 0x40000000u);
    EXPECT_EQ(GetDriverStatus("Missing"), -1);
    EXPECT_TRUE(debug_has("OpenService error: 1060\n"));

    plat::service_set_state("Vslzvx", plat::kServiceRunning);
    EXPECT_EQ(GetServiceStatus("Vslzvx"), plat::kServiceRunning);
    EXPECT_EQ(GetDriverStatus("Vslzvx"), static_cast<int32_t>(plat::kServiceRunning));

    plat::service_set_state("Vslzvx", plat::kServiceStopped);
    EXPECT_EQ(GetServiceStatus("Vslzvx"), plat::kServiceStopped);
    // For a stopped service GetServiceStatus still reports its state, but GetDriverStatus gives
    // -1, the same answer as for a missing one.
    EXPECT_EQ(GetDriverStatus("Vslzvx"), -1);
    EXPECT_TRUE(debug_has("ControlService error: 1062\n"));
    plat::services_reset();
}

TEST_F(General, RunProgramKeepsShellCharactersLiteral) {
    uint32_t code = 99;
    // Under a shell ';' and '|' would split the line; here they stay in the
    // two arguments that $# counts.
    ASSERT_EQ(Zvx_RunProgram("/bin/sh -c \"exit $#\" sh a;b c|d", &code), 1);
    EXPECT_EQ(code, 2u);

    // The program true ignores its arguments, so the two files would exist only if something had
    // run the touch commands.
    ASSERT_EQ(Zvx_RunProgram("true x; touch injected && touch also", &code), 1);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(std::filesystem::exists(file("injected")));
    EXPECT_FALSE(std::filesystem::exists(file("also")));

    ASSERT_EQ(Zvx_RunProgram("/bin/sh -c \"exit 7\"", &code), 1);
    EXPECT_EQ(code, 7u);

    // None of the three failed starts may write an exit code, so 99 has to survive them all.
    code = 99;
    EXPECT_EQ(Zvx_RunProgram("/no/such/program", &code), 0);
    EXPECT_EQ(Zvx_RunProgram("", &code), 0);
    EXPECT_EQ(Zvx_RunProgram(nullptr, &code), 0);
    EXPECT_EQ(code, 99u);
}

TEST_F(General, KlgClearWithoutHealthDriver) {
    std::vector<std::string> boxes;
    uint32_t flags = 0;
    // Returning kIdOk answers the box without a user. The hook refers to locals of this test, so
    // it must not be called after the test body; TearDown removes it.
    plat::set_message_box_hook([&](uint32_t, const std::string& text, const std::string& caption, uint32_t f) {
        boxes.push_back(text + "|" + caption);
        flags = f;
        return plat::kIdOk;
    });
    KLGClear();
    EXPECT_TRUE(debug_has("About to clear the KLG."));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Unable to open health driver.|ERROR");
    // The mask keeps only the icon bits of the flags, so the choice of buttons does not affect the
    // check.
    EXPECT_EQ(flags & 0xF0u, plat::kMbIconError);
}

}  // namespace
