/*
 * Keeps the clock of a test run: the elapsed time and, for a run-in of set length, the remaining
 * time, the expiry and the pass count. ResetTime stamps the start and can lead into StartRunIn,
 * which either resumes the window stored in factory.ini or computes and stores a new one.
 * UpdateTestTimes rereads that stored window before it shows times, and EndRunIn blanks it.
 * Results go out through the callbacks in outlets_, each tested before its call. ResetTime has to
 * come first, because elapsed time is measured from start_.
 */
#include "td_time.h"

#include <cstdio>
#include <cstdlib>

#include "error_record.h"
#include "platform/clock.h"
#include "outside_libs.h"
#include "fe_text.h"
#include "zvx_util.h"

namespace {

constexpr const char* kProgram = "VSLDIAG.EXE";
constexpr const char* kFactoryIni = "factory.ini";
constexpr const char* kStartSection = "Run-in Starting Time Parameters";
constexpr const char* kEndSection = "Run-in Ending Time Parameters";
constexpr const char* kManufacturing = "Vastel Manufacturing";
constexpr uint32_t kIdsTotalTestTime = 20129;
constexpr int32_t kLevelTrace = 0x40;
// The order matches the arrays in field and set_field, so one index names a key and picks its
// member.
constexpr const char* kParts[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969,
    // day 306, and the sum 719468 less the offset gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil, with the same March-based year. Day 0 gives year 1969 and month
// index 10, which the last two steps turn into January 1970.
void civil_from_days(int64_t z, int* y, int* m, int* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

int field(const plat::LocalTime& t, int i) {
    const int values[] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    return values[i];
}

void set_field(plat::LocalTime& t, int i, int v) {
    int* fields[] = {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second};
    *fields[i] = v;
}

// Year, month, day, hour, minute, second compared in that order.
bool later(const plat::LocalTime& a, const plat::LocalTime& b) {
    for (int i = 0; i < 6; ++i)
        if (field(a, i) != field(b, i)) return field(a, i) > field(b, i);
    // Equal times are not later, so a run-in is still open during its end second.
    return false;
}

void save_int(const char* section, const std::string& key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SaveFactoryItem(section, key.c_str(), text);
}

void split(int32_t total, int32_t* h, int32_t* m, int32_t* s) {
    *h = total / 3600;
    *m = (total / 60) % 60;
    *s = total % 60;
}

}  // namespace

ZVXTestDispatcherTime::ZVXTestDispatcherTime() = default;
ZVXTestDispatcherTime::~ZVXTestDispatcherTime() = default;

int64_t ZVXTestDispatcherTime::CalendarSeconds(const plat::LocalTime& t) {
    return days_from_civil(t.year, t.month, t.day) * 86400 + int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 + t.second;
}

plat::LocalTime ZVXTestDispatcherTime::AddSeconds(const plat::LocalTime& t, int64_t seconds) {
    const int64_t total = CalendarSeconds(t) + seconds;
    int64_t days = total / 86400;
    int64_t rest = total % 86400;
    // Division truncates toward zero, so a time before 1970 needs a borrow: -1 second becomes day
    // -1, second 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    plat::LocalTime out{};
    civil_from_days(days, &out.year, &out.month, &out.day);
    out.hour = static_cast<int>(rest / 3600);
    out.minute = static_cast<int>((rest / 60) % 60);
    out.second = static_cast<int>(rest % 60);
    // Sunday is 0. The 11 is Thursday's 4 plus 7, which keeps the sum positive when days % 7 is as
    // low as -6.
    out.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    out.millisecond = 0;
    return out;
}

void ZVXTestDispatcherTime::ResetTime(int32_t first) {
    // Zero means no update yet, so the next UpdateTestTimes is not held back by the interval.
    lastUpdate_ = 0;
    runInHours_ = runInMinutes_ = runInSeconds_ = 0;
    runInTimed_ = runInExpired_ = false;
    start_ = now_ = plat::local_time();
    startTick_ = plat::tick_count();
    // Runs last because StartRunIn computes the end from start_ and sets the run-in fields cleared
    // above.
    if (first != 1 && ActiveProfileLoader()) StartRunIn();
}

void ZVXTestDispatcherTime::StartRunIn() {
    if (!IsRunInTimed()) return;
    if (outlets_.setTestTime) outlets_.setTestTime(static_cast<uint16_t>(runInHours_ * 60 + runInMinutes_));
    const std::string endMinute = fe::FactoryText(kEndSection, "EndMinute", 4);
    const std::string index = fe::FactoryText(kManufacturing, "IndexOfTestNumber", 4);
    // Both texts must be present to resume. A stored window without the index only supplies its
    // length, and a new window of that length starts at start_.
    if (!endMinute.empty() && !index.empty()) {
        // Resumed after a power cycle: the stored window holds.
        ReadRunInTimes();
        return;
    }
    // Zeroed before CountPass, which adds one to the stored number, so a new run-in begins at pass
    // 1 whatever count was left behind.
    SaveFactoryItem(kManufacturing, "NumberOfPasses", "0");
    CountPass(1);
    ComputeEndTime();
    SaveRunInTimes();
}

// Derives the run-in's hours and minutes from the stored start and end. On false the members keep
// their values, and start_ and end_ are not touched in either case.
bool ZVXTestDispatcherTime::ReadRunInWindow() {
    plat::LocalTime times[2]{};
    const char* sections[2] = {kStartSection, kEndSection};
    const char* prefixes[2] = {"Start", "End"};
    const int defaults[6] = {2000, 1, 1, 0, 0, 0};
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 6; ++i)
            set_field(times[w], i,
                      GetSavedInt(sections[w], (std::string(prefixes[w]) + kParts[i]).c_str(), defaults[i], kFactoryIni));
    // A missing year falls back to 2000, so this also rejects a window that was never stored.
    if (times[0].year < 2001 || times[1].year < 2001) return false;
    const int64_t startSeconds = CalendarSeconds(times[0]);
    const int64_t endSeconds = CalendarSeconds(times[1]);
    OutputDebugStringW95("TD_TIME: reading FACTORY.INI sections [%s] and [%s]\n", kStartSection, kEndSection);
    const char* names[2] = {"Start Time", "End Time"};
    const int64_t seconds[2] = {startSeconds, endSeconds};
    for (int w = 0; w < 2; ++w)
        OutputDebugStringW95("TD_TIME: %s %d/%d/%d %02d:%02d:%02d (%lld seconds)\n", names[w], times[w].year,
                             times[w].month, times[w].day, times[w].hour, times[w].minute, times[w].second,
                             static_cast<long long>(seconds[w]));
    const int64_t s = endSeconds - startSeconds;
    if (s <= 0) return false;
    // Leftover seconds are dropped: a window of 5445 seconds gives 1 hour and 30 minutes.
    runInMinutes_ = static_cast<int32_t>((s / 60) % 60);
    runInHours_ = static_cast<int32_t>(s / 3600);
    OutputDebugStringW95("TD_TIME results: IncTime_t=%lld, Hours=%d, Minutes=%d\n", static_cast<long long>(s / 60),
                         runInHours_, runInMinutes_);
    return true;
}

// Looks for the length in the stored window first, then in the station parameters, then in the
// profile's own. Besides answering, it sets the run-in fields and sends the length out through
// ShowEndTime.
bool ZVXTestDispatcherTime::IsRunInTimed() {
    runInTimed_ = false;
    if (!ReadRunInWindow()) {
        runInHours_ = runInMinutes_ = 0;
        if (TransDLLTestProfileLoader* loader = ActiveProfileLoader()) {
            uint32_t hours = 0, minutes = 0;
            loader->GetStationParameterULong("TestHrs", &hours);
            loader->GetStationParameterULong("TestMins", &minutes);
            // The profile's numbers count only when both station values are zero; one nonzero
            // station value is enough to keep the pair.
            if (hours == 0 && minutes == 0) {
                int32_t h = 0, m = 0;
                loader->GetDXMParameter("RunInMins", &m, nullptr);
                loader->GetDXMParameter("RunInHrs", &h, nullptr);
                hours = static_cast<uint32_t>(h);
                minutes = static_cast<uint32_t>(m);
            }
            runInHours_ = static_cast<int32_t>(hours);
            runInMinutes_ = static_cast<int32_t>(minutes);
        }
    }
    char line[80];
    std::snprintf(line, sizeof line, "TDF Run-In Parms: Hours=%d,  Minutes=%d", runInHours_, runInMinutes_);
    LogMessageEx(line, kProgram, kLevelTrace);
    if (runInHours_ || runInMinutes_) {
        runInTimed_ = true;
        runInSeconds_ = runInHours_ * 3600 + runInMinutes_ * 60;
        ShowEndTime();
    }
    return runInTimed_;
}

// Sends the run-in's length, not the calendar time in end_.
void ZVXTestDispatcherTime::ShowEndTime() {
    if (outlets_.setEndTime) outlets_.setEndTime(runInHours_, runInMinutes_, 0);
}

// Needs start_ and the hours and minutes to be set. A start at 23:30 on 31 December plus 1 hour 30
// minutes, 5400 seconds, ends at 01:00 on 1 January.
void ZVXTestDispatcherTime::ComputeEndTime() {
    runInSeconds_ = runInHours_ * 3600 + runInMinutes_ * 60;
    end_ = AddSeconds(start_, runInSeconds_);
}

void ZVXTestDispatcherTime::SaveRunInTimes() {
    for (int i = 0; i < 6; ++i) {
        save_int(kStartSection, std::string("Start") + kParts[i], field(start_, i));
        save_int(kEndSection, std::string("End") + kParts[i], field(end_, i));
    }
}

// Covers the same keys as SaveRunInTimes. The two must stay in step, or part of an old window
// would survive the run-in.
void ZVXTestDispatcherTime::ClearRunInTimes() {
    for (int i = 0; i < 6; ++i) {
        SaveFactoryItem(kStartSection, (std::string("Start") + kParts[i]).c_str(), "");
        SaveFactoryItem(kEndSection, (std::string("End") + kParts[i]).c_str(), "");
    }
}

void ZVXTestDispatcherTime::ReadRunInTimes() {
    // With no stored window, start_ and end_ stay as ResetTime and ComputeEndTime left them.
    if (GetSavedInt(kStartSection, "StartYear", 2000, kFactoryIni) <= 2000) return;
    for (int i = 0; i < 6; ++i) {
        set_field(start_, i, std::atoi(fe::FactoryText(kStartSection, (std::string("Start") + kParts[i]).c_str(), 4).c_str()));
        set_field(end_, i, std::atoi(fe::FactoryText(kEndSection, (std::string("End") + kParts[i]).c_str(), 4).c_str()));
    }
    // Called for its effect on the hours and minutes, from which the length in seconds is worked
    // out below.
    ReadRunInWindow();
    OutputDebugStringW95("TD_TIME: restoring end time from FACTORY.INI %d/%d/%d %02d:%02d:%02d\n", end_.year, end_.month,
                         end_.day, end_.hour, end_.minute, end_.second);
    if (start_.year != 0) {
        runInTimed_ = true;
        runInSeconds_ = runInHours_ * 3600 + runInMinutes_ * 60;
    }
}

// Once expired, the answer stays true until ResetTime clears it.
bool ZVXTestDispatcherTime::IsRunInExpired() {
    if (!runInTimed_) return runInExpired_;
    now_ = plat::local_time();
    if (later(now_, end_)) runInExpired_ = true;
    return runInExpired_;
}

void ZVXTestDispatcherTime::UpdateTestTimes(int32_t force, int32_t seconds) {
    const uint32_t now = plat::tick_count();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 5 is 21
    // ms.
    if (lastUpdate_ != 0 && now - lastUpdate_ < kUpdateIntervalMs && !force) return;
    lastUpdate_ = now;
    OutputDebugStringW95("ZVXTestDispatcherTime::UpdateTestTimes is executing\n");
    // Comes before the elapsed time is taken, since it can replace start_ with the stored start of
    // a resumed run-in.
    ReadRunInTimes();
    if (seconds == 0) seconds = GetElapsedSeconds();
    int32_t h = 0, m = 0, s = 0;
    split(seconds, &h, &m, &s);
    OutputDebugStringW95("ZVXTestDispatcherTime::UpdateTestTimes - elapsed time: %02d:%02d:%02d\n", h, m, s);
    if (outlets_.setElapsedTime) outlets_.setElapsedTime(h, m, s);
    if (!IsRunInTimed()) return;
    // Stops at zero once the run-in is over. With 5400 seconds set and 5000 elapsed, 400 remain,
    // shown as 00:06:40.
    const int32_t remaining = seconds < runInSeconds_ ? runInSeconds_ - seconds : 0;
    split(remaining, &h, &m, &s);
    OutputDebugStringW95("ZVXTestDispatcherTime::UpdateTestTimes - remaining time: %02d:%02d:%02d\n", h, m, s);
    if (outlets_.setRemainingTime) outlets_.setRemainingTime(h, m, s);
}

int32_t ZVXTestDispatcherTime::GetElapsedSeconds() {
    now_ = plat::local_time();
    return static_cast<int32_t>(CalendarSeconds(now_) - CalendarSeconds(start_));
}

int32_t ZVXTestDispatcherTime::ShowTotalTestTime() {
    const int32_t s = GetElapsedSeconds();
    char time[64] = {};
    // From the same clock and rounded as each test's time, so that no test
    // reads longer than the run.
    ZVXFormatTime(time, plat::tick_count() - startTick_);
    std::string text = fe::Text(kIdsTotalTestTime);
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, time);
    if (outlets_.statusLine) outlets_.statusLine(text);
    // Forced, so the final times appear even if an update has just been made.
    UpdateTestTimes(1, s);
    return s;
}

void ZVXTestDispatcherTime::CountPass(int32_t force) {
    int32_t n = std::atoi(fe::FactoryText(kManufacturing, "NumberOfPasses", 80).c_str());
    // Without force a count already under way is only written back and shown: 3 stays 3, while 0
    // becomes 1. With force 3 becomes 4.
    if (force || n == 0) ++n;
    save_int(kManufacturing, "NumberOfPasses", n);
    if (outlets_.setPassCount) outlets_.setPassCount(n);
}

void ZVXTestDispatcherTime::EndRunIn(int32_t* runResult) {
    // The count must be read before it is overwritten at the end. A value of 1 means the first
    // pass was still in progress.
    if (std::atoi(fe::FactoryText(kManufacturing, "NumberOfPasses", 80).c_str()) == 1) {
        // The run-in expired before every test ran once.
        if (runResult) *runResult = 0;
        if (outlets_.reportError) outlets_.reportError(std::make_unique<ZVXErrorClass>(14, 9, 69));
    }
    ClearRunInTimes();
    SaveFactoryItem(kManufacturing, "NumberOfPasses", "1");
}
