// Time, date and number texts in the user's regional format, and the busy
// millisecond delay.
//
// The interface gives no buffer lengths: each writer produces only the
// documented format, whose length is bounded by its inputs.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "zvx_util.h"

namespace {

constexpr const char* kWinIni = "WIN.INI";
constexpr const char* kIntlSection = "intl";
constexpr const char* kIntlKey = ".Default\\Control Panel\\International";
constexpr uint32_t kShortDateSize = 20;  // picture of up to 19 characters
constexpr uint32_t kSuffixSize = 9;      // 8 characters
constexpr uint32_t kSeparatorSize = 2;   // 1 character
// The cap keeps FloatToString within its fixed array: at most 309 digits, the point, 100 places
// and the terminator make 411 characters, and the array holds 420.
constexpr int kMaxDecimals = 100;

// The zeros are what FormatTime works with when a number can't be read from the registry: a
// 12-hour clock and no leading zero.
struct TimeSettings {
    char am[kSuffixSize] = "";
    char pm[kSuffixSize] = "";
    char separator[kSeparatorSize] = "";
    int twenty_four_hour = 0;
    int leading_zero = 0;
};

TimeSettings read_time_settings() {
    TimeSettings s;
    if (IsWindowsVersion(ZVX_WIN_NT5 | ZVX_WIN_NT51)) {
        char number[16];
        GetRegistryStringEx(plat::kHkeyUsers, kIntlKey, "s1159", s.am, sizeof s.am);
        GetRegistryStringEx(plat::kHkeyUsers, kIntlKey, "s2359", s.pm, sizeof s.pm);
        GetRegistryStringEx(plat::kHkeyUsers, kIntlKey, "sTime", s.separator, sizeof s.separator);
        // The text is parsed only after a successful read, because number has no initial value.
        if (GetRegistryStringEx(plat::kHkeyUsers, kIntlKey, "iTime", number, sizeof number))
            s.twenty_four_hour = std::atoi(number);
        if (GetRegistryStringEx(plat::kHkeyUsers, kIntlKey, "iTLZero", number, sizeof number))
            s.leading_zero = std::atoi(number);
    } else {
        s.twenty_four_hour = plat::profile_get_int(kIntlSection, "iTime", 0, kWinIni);
        // Only this branch has a colon to fall back on for the separator.
        plat::profile_get_string(kIntlSection, "sTime", ":", s.separator, sizeof s.separator, kWinIni);
        plat::profile_get_string(kIntlSection, "s1159", "", s.am, sizeof s.am, kWinIni);
        plat::profile_get_string(kIntlSection, "s2359", "", s.pm, sizeof s.pm, kWinIni);
        s.leading_zero = plat::profile_get_int(kIntlSection, "iTLZero", 0, kWinIni);
    }
    return s;
}

// Three 64-bit numbers of up to 20 characters and two colons fit in text. The caller's buffer must
// hold the returned count plus one for the terminator.
int write_hms(char* buffer, long long hours, long long minutes, long long seconds) {
    char text[80];
    int n = snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
    std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return n;
}

}  // namespace

extern "C" {

// For example, 61001 ms becomes 62000 after the addition, so the text is "0:01:02". Widening to 64
// bits before the addition keeps counts near the 32-bit maximum from wrapping to zero.
int32_t ZVXFormatTime(char* buffer, uint32_t milliseconds) {
    if (!buffer) return 0;
    // Rounded up to whole seconds.
    uint64_t t = static_cast<uint64_t>(milliseconds) + 999;
    // Hours come from the rounded value as well, so 3599001 ms carries over to "1:00:00". They
    // have no upper limit of 24.
    uint64_t hours = t / 3600000;
    uint64_t rest = (t / 1000) % 3600;
    return write_hms(buffer, static_cast<long long>(hours), static_cast<long long>(rest / 60),
                     static_cast<long long>(rest % 60));
}

// The fields are printed as given, with no carry: 75 minutes stays 75.
int32_t ZVXFormatTimeEx(char* buffer, int32_t hours, int32_t minutes, int32_t seconds) {
    if (!buffer) return 0;
    return write_hms(buffer, hours, minutes, seconds);
}

// Walks the picture and replaces each run of d, m or y, in either case, with a number; other
// characters are copied. With "M/d/yy", the date 3, 7, 2005 gives "3/7/05".
void FormatShortDate(char* buffer, int32_t month, int32_t day, int32_t year) {
    if (!buffer) return;
    char picture[kShortDateSize];
    plat::profile_get_string(kIntlSection, "sShortDate", "M/d/yy", picture, sizeof picture, kWinIni);

    std::string out;
    char field[32];
    for (size_t i = 0; picture[i] != '\0';) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(picture[i])));
        if (c != 'd' && c != 'm' && c != 'y') {
            out += picture[i++];
            continue;
        }
        size_t run = 0;
        while (picture[i] != '\0' && std::tolower(static_cast<unsigned char>(picture[i])) == c) {
            ++run;
            ++i;
        }
        // The run length is a minimum width: "dd" turns 7 into "07", while "d" still prints 12 in
        // full. The picture has at most 19 characters, so the result fits in field.
        int width = static_cast<int>(run);
        if (c == 'd') {
            snprintf(field, sizeof field, "%0*d", width, day);
        } else if (c == 'm') {
            snprintf(field, sizeof field, "%0*d", width, month);
        } else if (run == 4) {
            snprintf(field, sizeof field, "%04d", year);
        } else {
            // Any run other than four letters gives two digits. Adding 100 before the second
            // remainder keeps a negative year from printing a sign: -5 becomes 95.
            snprintf(field, sizeof field, "%02d", ((year % 100) + 100) % 100);
        }
        out += field;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
}

void FormatTime(char* buffer, int32_t hours, int32_t minutes, int32_t seconds) {
    if (!buffer) return;
    TimeSettings s = read_time_settings();
    // Only the value 1 selects the 24-hour clock; any other number means 12-hour.
    const bool twelve_hour = s.twenty_four_hour != 1;

    int32_t shown = hours;
    if (twelve_hour) {
        // 13 becomes 1 and midnight's 0 becomes 12, while noon stays 12. The suffix below is
        // chosen from the original hours, since shown can no longer tell morning from afternoon.
        if (shown > 12) shown -= 12;
        if (shown == 0) shown = 12;
    }
    int width = (s.leading_zero == 1 && hours < 10) ? 2 : 1;

    char text[96];
    int n = snprintf(text, sizeof text, "%0*d%s%02d", width, shown, s.separator, minutes);
    // Passing 60 or more as seconds leaves the seconds out: 13, 5, 60 with ":" and the suffix "PM"
    // gives "1:05PM".
    if (seconds < 60) n += snprintf(text + n, sizeof text - static_cast<size_t>(n), "%s%02d", s.separator, seconds);
    if (twelve_hour) snprintf(text + n, sizeof text - static_cast<size_t>(n), "%s", hours < 12 ? s.am : s.pm);
    std::memcpy(buffer, text, std::strlen(text) + 1);
}

// The sign is set aside while the digits are edited, so the leading zero is found for negative
// values too: -0.25 with two decimals becomes "-.25".
void FloatToString(double value, int32_t decimals, char* buffer, uint32_t length) {
    if (!buffer || length == 0) return;
    int places = decimals < 0 ? 0 : (decimals > kMaxDecimals ? kMaxDecimals : decimals);
    std::string text;
    if (!std::isfinite(value)) {
        text = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    } else {
        // 309 digits before the point at most, then the point and the places.
        char fixed[320 + kMaxDecimals];
        int size = snprintf(fixed, sizeof fixed, "%.*f", places, std::fabs(value));
        std::string digits(fixed, static_cast<size_t>(size < 0 ? 0 : size));
        // A value below 1 has no digit before the point.
        if (digits.rfind("0", 0) == 0 && (digits.size() == 1 || digits[1] == '.')) digits.erase(0, 1);
        // With no decimals the point is still written, so 12 gives "12.".
        if (places == 0 && digits.find('.') == std::string::npos) digits += '.';
        text = (value < 0 ? "-" : "") + digits;
    }
    zvx::copy_text(buffer, length, text.c_str());
}

// On the real clock this loops without sleeping until the time has passed. The remainder passed to
// sleep_ms can't underflow, because the return above it has already ruled out elapsed reaching
// milliseconds.
void DelayMilli(uint32_t milliseconds) {
    const uint64_t start = plat::tick_count64();
    for (;;) {
        uint64_t elapsed = plat::tick_count64() - start;
        if (elapsed >= milliseconds) return;
        // A test's manual clock moves only when told: sleeping the rest moves it.
        if (plat::clock().is_manual()) plat::sleep_ms(static_cast<uint32_t>(milliseconds - elapsed));
    }
}

}  // extern "C"
