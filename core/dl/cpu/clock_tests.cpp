#include "clock_tests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu_ids.h"
#include "cpu_library.h"
#include "dl_text.h"
#include "platform/clock.h"
#include "platform/hardware.h"

namespace {

constexpr int kNtTries = 20;
constexpr uint32_t kNtRetryMs = 2;
constexpr long kCmosTries = 100000;
constexpr uint8_t kRegA = 0x0A, kRegB = 0x0B, kUpdateInProgress = 0x80, kHaltUpdates = 0x80;
constexpr uint8_t kClockAddresses[7] = {0x00, 0x02, 0x04, 0x07, 0x08, 0x09, 0x32};
constexpr uint16_t kDelayPort = 0x84;
constexpr uint16_t kSystemControlPort = 0x61;
constexpr uint8_t kRefreshToggle = 0x10;
constexpr int kRefreshReads = 16000;
constexpr int kRefreshLow = 2000, kRefreshHigh = 14000;
constexpr uint32_t kRollOverUserLevels = 0xC;  // factory line and factory debug
constexpr uint32_t kTimeServiceStopped = 1, kTimeServicePaused = 7, kTimeServiceAbsent = 0x40000000;

uint8_t* field(RtcTime& t, int i) {
    uint8_t* fields[7] = {&t.seconds, &t.minutes, &t.hours, &t.day, &t.month, &t.year, &t.century};
    return fields[i];
}

bool is_nt() { return GetWindowsVersion() == 2; }

int32_t seconds_of_day(const RtcTime& t) {
    return BcdToBinary(t.hours) * 3600 + BcdToBinary(t.minutes) * 60 + BcdToBinary(t.seconds);
}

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
        for (int i = 0; i < 7; ++i) *field(t, i) = BinaryToBcd(static_cast<uint8_t>(values[i]));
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

// An empty parameter block and the record of a clock test.
bool register_empty(c_CpuTest& test, std::unique_ptr<ZVXTestParametersRecord>& parameters) {
    parameters = std::make_unique<ZVXTestParametersRecord>(test.GetLibrary());
    bool result = parameters->Begin(test.GetTestId());
    return parameters->End() && result;
}

}  // namespace

uint8_t BcdToBinary(uint8_t bcd) { return static_cast<uint8_t>((bcd & 0x0F) + (bcd >> 4) * 10); }
uint8_t BinaryToBcd(uint8_t value) { return static_cast<uint8_t>((value % 10) + (value / 10) * 16); }

bool ReadRtcTime(RtcTime* time) {
    if (is_nt()) {
        for (int i = 0; i < kNtTries; ++i) {
            if (Zvx_ReadRTC(time) == 0) return true;
            plat::sleep_ms(kNtRetryMs);
        }
        return false;
    }
    for (long n = 0; n < kCmosTries; ++n) {
        *time = RtcTime{};
        bool whole = true;
        for (int i = 0; i <= 7 && whole; ++i) {
            whole = !(Zvx_ReadFlatCMOSByte(kRegA) & kUpdateInProgress);
            if (whole && i < 7) *field(*time, i) = Zvx_ReadFlatCMOSByte(kClockAddresses[i]);
        }
        if (whole) return true;
        Zvx_InportByte(kDelayPort);
    }
    return false;
}

bool WriteRtcTime(const RtcTime* time) {
    RtcTime copy = *time;
    if (is_nt()) {
        for (int i = 0; i < kNtTries; ++i) {
            if (Zvx_WriteRTC(&copy) == 0) return true;
            plat::sleep_ms(kNtRetryMs);
        }
        return false;
    }
    const uint8_t b = Zvx_ReadFlatCMOSByte(kRegB);
    Zvx_WriteFlatCMOSByte(kRegB, b | kHaltUpdates);
    for (int i = 0; i < 7; ++i) Zvx_WriteFlatCMOSByte(kClockAddresses[i], *field(copy, i));
    Zvx_WriteFlatCMOSByte(kRegB, b);
    return true;
}

bool ClockMayBeSet() { return plat::machine().writes_allowed(); }

bool OffersRefreshTimerTest() {
    // A machine that keeps port 61h from this process has no timer to test
    // here, as one without the driver has none.
    uint32_t probe = 0;
    if (!plat::hw_port_read(kSystemControlPort, 1, &probe)) return false;
    // The one system the product leaves out: [CPU] NoRefreshTimerSystemId
    // of VSLDIAG.INI, in hexadecimal.
    char text[16] = {};
    GetSavedZVXItemEx("CPU", "NoRefreshTimerSystemId", text, sizeof text);
    text[sizeof text - 1] = '\0';
    if (!text[0]) return true;
    char* end = nullptr;
    const unsigned long excluded = std::strtoul(text, &end, 16);
    if (end == text || excluded > 0xFFFF) return true;
    uint16_t id = 0;
    Zvx_GetSystemID(&id);
    return id != excluded;
}

bool OffersDateRollOverTest() {
    if (!is_nt()) return true;
    const uint32_t status = GetServiceStatus("W32Time");
    return status == kTimeServiceStopped || status == kTimeServicePaused || status == kTimeServiceAbsent;
}

// --- time update -----------------------------------------------------------------

bool c_RTCTimeUpdateTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = register_empty(*this, parameters_);
    RecordFields fields;
    fields.remote = 1;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    return result;
}

bool c_RTCTimeUpdateTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostHeadlineId(IDS_STARTING_TEST);
    int32_t t1 = 0, t2 = 0;
    bool passed = false;
    if (ReadRtcTime(&time_)) {
        t1 = seconds_of_day(time_);
        Sleep(1000);
        if (ReadRtcTime(&time_)) {
            t2 = seconds_of_day(time_);
            if (t2 < t1 + 1 && (t1 + 1) - t2 > 10) t2 += 86400;  // passed midnight
            passed = t2 >= t1 + 1;
        }
    }
    if (passed) {
        PostCompleted();
    } else {
        char expected[kCpuTextSize], actual[kCpuTextSize], line[3 * kCpuTextSize];
        LoadText(IDS_EXPECTED_DATA, expected);
        LoadText(IDS_ACTUAL_DATA, actual);
        std::snprintf(line, sizeof line, "%s = %d, %s = %d", expected, t1 + 1, actual, t2);
        PostErrorWithLines(kClockFamily, kKeyClock, kErrTimeUpdate, {line});
    }
    FreeMessageArea();
    return passed;
}

// --- date roll-over --------------------------------------------------------------

bool c_RTCDateRollOverTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = register_empty(*this, parameters_);
    RecordFields fields;
    fields.userLevels = kRollOverUserLevels;
    fields.remote = 1;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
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

// --- refresh timer ---------------------------------------------------------------

bool c_RefreshTimerTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    auto title = [this](uint32_t id) {
        char text[kCpuTextSize];
        LoadText(id, text);
        return static_cast<int32_t>(AddMsgEx(text));
    };
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    seed_ = std::make_unique<ZVXSpinButton>(library, 0);
    gather_ = std::make_unique<ZVXCheckBox>(library, 0);
    bool result = parameters_->Begin(GetTestId());
    result = seed_->Add(title(IDS_RANDOM_SEED), 0, 0, 1700, 0, 0, 10, kCpuMaskDeveloper) && result;
    result = gather_->Add(title(IDS_GATHER_DATA), 0, 0, kCpuMaskDeveloper) && result;
    result = parameters_->End() && result;
    RecordFields fields;
    fields.quick = fields.longTest = fields.remote = 1;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    return result;
}

bool c_RefreshTimerTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostHeadlineId(IDS_STARTING_TEST);
    // A port this process may not read is no timer fault.
    uint32_t probe = 0;
    if (!plat::hw_port_read(kSystemControlPort, 1, &probe)) {
        PostHeadlineId(IDS_PORT_UNREADABLE);
        PostTestAborted();
        FreeMessageArea();
        return false;
    }
    int count = 0;
    for (int i = 0; i < kRefreshReads; ++i)
        if (Zvx_InportByte(kSystemControlPort) & kRefreshToggle) ++count;
    const bool passed = count > kRefreshLow && count < kRefreshHigh;
    if (passed) {
        PostCompleted();
    } else {
        char text[kCpuTextSize];
        std::snprintf(text, sizeof text, "ref_count =  %d", count);
        PostStatusTty(text, kCpuMaskHiddenFromUsers);
        PostHeadlineId(IDS_REFRESH_FREQUENCY_ERROR);
        PostErrorWithLines(kRefreshFamily, kKeyRefresh, kErrRefresh, {});
    }
    FreeMessageArea();
    return passed;
}
