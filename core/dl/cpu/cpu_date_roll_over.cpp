#include "cpu_date_roll_over.h"

#include <cstdio>

#include "cpu_ids.h"
#include "cpu_rtc.h"
#include "dl_text.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kRollOverUserLevels = 0xC;  // factory line and factory debug
constexpr uint32_t kTimeServiceStopped = 1, kTimeServicePaused = 7, kTimeServiceAbsent = 0x40000000;

// A calendar time in binary, moved on one second at a time as the test's
// restore counts: a century year has 29 February days when its century is
// divisible by 4.
struct Calendar {
    unsigned second, minute, hour, day, month, year, century;

    static Calendar from(const RtcTime& t) {
        return {BcdToBinary(t.seconds), BcdToBinary(t.minutes), BcdToBinary(t.hours), BcdToBinary(t.day),
                BcdToBinary(t.month),   BcdToBinary(t.year),    BcdToBinary(t.century)};
    }
    RtcTime bcd() const {
        RtcTime t{};
        const unsigned values[7] = {second, minute, hour, day, month, year, century};
        for (int i = 0; i < 7; ++i) *RtcField(t, i) = BinaryToBcd(static_cast<uint8_t>(values[i]));
        return t;
    }
    unsigned month_length() const {
        static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = year == 0 ? century % 4 == 0 : year % 4 == 0;
        if (month == 2 && leap) return 29;
        return kDays[(month < 1 || month > 12 ? 1 : month) - 1];
    }
    void add(unsigned seconds) {
        second += seconds;
        minute += second / 60;
        second %= 60;
        while (minute > 59) {
            minute -= 60;
            if (++hour > 23) {
                hour = 0;
                ++day;
            }
        }
        if (month == 0 || month > 12) month = 1;
        while (day > month_length()) {
            day -= month_length();
            if (++month > 12) {
                month = 1;
                if (++year > 99) {
                    year = 0;
                    ++century;
                }
            }
        }
    }
};

}  // namespace

bool OffersDateRollOverTest() {
    if (!RtcOnNt()) return true;
    const uint32_t status = GetServiceStatus("W32Time");
    return status == kTimeServiceStopped || status == kTimeServicePaused || status == kTimeServiceAbsent;
}

bool c_RTCDateRollOverTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = EmptyParameters(parameters_);
    Register({.userLevels = kRollOverUserLevels, .remote = true, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool c_RTCDateRollOverTest::Execute(plat::Window window, int32_t recordNumber) {
    char actualText[16] = "000101000000";
    DiagnosticTest::Execute(window, recordNumber);
    PostHeadlineId(IDS_STARTING_TEST);
    bool passed = false;
    if (ReadRtcTime(&before_)) {
        if (!ClockMayBeSet()) {
            PostHeadlineId(IDS_CLOCK_NOT_SETTABLE);
            PostTestAborted();
            FreeMessageArea();
            return false;
        }
        const uint64_t readAt = plat::tick_count64();
        RtcTime roll{0x59, 0x59, 0x23, 0x31, 0x12, 0x99, before_.century, 0};
        const bool written = WriteRtcTime(&roll);
        Sleep(1000);
        Sleep(1000);
        const bool read = ReadRtcTime(&after_);
        if (written && read) {
            char text[32];
            std::snprintf(text, sizeof text, "%2X%2X%2X%2X%2X%2X", after_.year, after_.month, after_.day, after_.hours,
                          after_.minutes, after_.seconds);
            for (char* c = text; *c; ++c)
                if (*c == ' ') *c = '0';
            dlfw::copy_text(actualText, sizeof actualText, text);
            passed = BcdToBinary(after_.day) == 1 && BcdToBinary(after_.month) == 1 && BcdToBinary(after_.year) == 0;
        }
        // The clock goes back to the first reading moved on by the time the
        // test took, whether or not the second reading succeeded.
        if (written) {
            Calendar c = Calendar::from(before_);
            c.add(static_cast<unsigned>((plat::tick_count64() - readAt + 500) / 1000));
            const RtcTime back = c.bcd();
            WriteRtcTime(&back);
        }
    }
    if (passed) {
        PostCompleted();
    } else {
        char expected[kCpuTextSize], actual[kCpuTextSize], line[3 * kCpuTextSize];
        LoadText(IDS_EXPECTED_DATA, expected);
        LoadText(IDS_ACTUAL_DATA, actual);
        std::snprintf(line, sizeof line, "%s = 000101000001, %s = %s", expected, actual, actualText);
        PostErrorWithLines(kClockFamily, kKeyClock, kErrDateRollOver, {line});
    }
    FreeMessageArea();
    return passed;
}
