/*
 * Simulates a PC's CMOS RAM and real-time clock behind their index and data ports. The time is
 * kept as plain numbers in time_ and moved on by sync() from the tick counter when it is needed,
 * not by a timer. Values become BCD or binary, 12 or 24 hour, only at the register boundary, as
 * register B says at that moment. Port accesses and read() and write() all go through reg() and
 * set_reg(), and even reading can change state.
 */
#include "sim/cmos_rtc.h"

namespace sim {

namespace {

constexpr int64_t kDay = 86400;

// Days since 2000-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves day zero to 1970-01-01 and 10957 on to 2000-01-01. For that date the era is 4
    // and doe is 146037, which comes to exactly 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468 - 10957;
}

// Inverse of days_from_civil(). The month number mp runs from March = 0, so 10 and 11 are January
// and February and need the year raised by one.
void civil_from_days(int64_t z, int* y, unsigned* m, unsigned* d) {
    z += 719468 + 10957;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int>(yoe + era * 400) + (*m <= 2);
}

using Fields = CmosRtc::Time;

Fields split(int64_t seconds) {
    // Rounds down for negative times too: -1 second is day -1 with 86399 seconds left, 23:59:59.
    int64_t days = seconds >= 0 ? seconds / kDay : (seconds - kDay + 1) / kDay;
    int64_t rest = seconds - days * kDay;
    Fields f{};
    civil_from_days(days, &f.year, &f.month, &f.day);
    f.hour = static_cast<unsigned>(rest / 3600);
    f.minute = static_cast<unsigned>(rest / 60 % 60);
    f.second = static_cast<unsigned>(rest % 60);
    // Sunday is 0, so day 0 gives 6. Adding 7 keeps the sum from going negative for days before
    // 2000.
    f.weekday = static_cast<unsigned>(((days % 7) + 7 + 6) % 7);  // 2000-01-01 was a Saturday
    return f;
}

int64_t join(const Fields& f) {
    return days_from_civil(f.year, f.month, f.day) * kDay + f.hour * 3600 + f.minute * 60 + f.second;
}

// An alarm byte of C0h or more matches any value, as on the real chip.
bool alarm_matches(uint8_t alarm, uint8_t encoded) { return alarm >= 0xC0 || alarm == encoded; }

// The chip's calendar: every fourth year (00 too) a leap year, and a day
// past its month's end (a date set as 31 February) ends that month.
unsigned month_length(const Fields& f) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f.month == 2 && f.year % 4 == 0) return 29;
    return kDays[(f.month < 1 || f.month > 12 ? 1 : f.month) - 1];
}

void next_day(Fields& f) {
    f.weekday = (f.weekday + 1) % 7;
    if (++f.day > month_length(f)) {
        f.day = 1;
        if (++f.month > 12) {
            f.month = 1;
            // 2099 is followed by 2000; the century byte in RAM is not carried.
            f.year = 2000 + (f.year + 1) % 100;
        }
    }
}

// Moves the fields on by whole seconds.
void advance(Fields& f, uint64_t seconds) {
    uint64_t total = f.hour * 3600ull + f.minute * 60ull + f.second + seconds;
    uint64_t days = total / 86400;
    total %= 86400;
    f.hour = static_cast<unsigned>(total / 3600);
    f.minute = static_cast<unsigned>(total / 60 % 60);
    f.second = static_cast<unsigned>(total % 60);
    // The chip's calendar repeats every 36,525 days (bar the weekday), so a
    // long jump steps through less than a century of days.
    if (days > 36525) {
        // Adds the skipped days to the weekday here, because next_day() only counts those that
        // remain.
        f.weekday = static_cast<unsigned>((f.weekday + (days - days % 36525)) % 7);
        days %= 36525;
    }
    while (days--) next_day(f);
}

}  // namespace

CmosRtc::CmosRtc(const Config& config)
    : bank2_(config.bank2), stuck_(config.stuck), unwritable_(config.unwritable), uip_(config.uip),
      ram_(config.initial) {
    ram_[kRegA] = 0x26;
    // Must be set before the first encode(), which reads this register to choose BCD or binary.
    ram_[kRegB] = static_cast<uint8_t>((config.binary ? kBinary : 0) | (config.hour12 ? 0 : kHour24));
    ram_[kRegC] = 0;
    ram_[kRegD] = 0x80;  // valid RAM and time
    plat::LocalTime t = config.start_set ? config.start : plat::local_time();
    Fields f{t.year, unsigned(t.month), unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second), 0};
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31) f = {2000, 1, 1, 0, 0, 0, 0};
    // The century is stored apart before the year is folded into 2000 to 2099: 1999 becomes
    // century 19 and year 2099, and now() puts 1999 together again.
    ram_[kCentury] = encode(static_cast<unsigned>(f.year / 100 % 100));
    f.year = 2000 + f.year % 100;
    f.weekday = split(join(f)).weekday;
    time_ = f;
    synced_ticks_ = plat::tick_count64();
}

void CmosRtc::sync() {
    uint64_t ticks = plat::tick_count64();
    if (ticks < synced_ticks_ + 1000) return;
    uint64_t whole = (ticks - synced_ticks_) / 1000;
    // Only whole seconds are used up: after 2500 ms the clock moves 2 seconds and 500 ms wait for
    // the next call.
    synced_ticks_ += whole * 1000;
    // synced_ticks_ has already moved, so time spent halted is lost, not made up when updates
    // resume.
    if (ram_[kRegB] & kSet) return;  // updates halted
    // Look for an alarm second in (old, new]; a day or more always holds one.
    uint8_t a_s = ram_[1], a_m = ram_[3], a_h = ram_[5];
    bool hit = false;
    if (whole >= static_cast<uint64_t>(kDay)) {
        hit = true;
    } else {
        // Steps a copy second by second, at most 86399 times, since an alarm between two calls
        // must not be missed.
        Fields f = time_;
        for (uint64_t i = 1; i <= whole && !hit; ++i) {
            advance(f, 1);
            hit = alarm_matches(a_s, encode(f.second)) && alarm_matches(a_m, encode(f.minute)) &&
                  alarm_matches(a_h, encode_hour(f.hour));
        }
    }
    advance(time_, whole);
    if (hit) {
        ram_[kRegC] |= kAlarmFlag;
        // The alarm flag is set either way; the interrupt request flag needs the alarm interrupt
        // enabled as well.
        if (ram_[kRegB] & kAie) ram_[kRegC] |= kIrqf;
    }
}

uint8_t CmosRtc::encode(unsigned value) const {
    if (ram_[kRegB] & kBinary) return static_cast<uint8_t>(value);
    // BCD keeps two digits: 59 becomes 59h, and hundreds are dropped.
    return static_cast<uint8_t>((value / 10 % 10) << 4 | value % 10);
}

uint8_t CmosRtc::encode_hour(unsigned hour) const {
    if (ram_[kRegB] & kHour24) return encode(hour);
    // In 12-hour form bit 7 means PM and hours 0 and 12 both show as 12: in BCD 0 gives 12h, 12
    // gives 92h and 13 gives 81h.
    return static_cast<uint8_t>(encode(hour % 12 == 0 ? 12 : hour % 12) | (hour >= 12 ? 0x80 : 0));
}

unsigned CmosRtc::decode(uint8_t value) const {
    if (ram_[kRegB] & kBinary) return value;
    return (value >> 4) * 10 + (value & 0x0F);
}

plat::LocalTime CmosRtc::now() {
    sync();
    const Fields& f = time_;
    plat::LocalTime t;
    // The century comes from the RAM byte, so software that rewrites that byte changes the year
    // reported here.
    t.year = static_cast<int>(decode(ram_[kCentury]) * 100) + f.year % 100;
    t.month = int(f.month);
    t.day = int(f.day);
    t.weekday = int(f.weekday);
    t.hour = int(f.hour);
    t.minute = int(f.minute);
    t.second = int(f.second);
    return t;
}

uint8_t CmosRtc::reg(unsigned index) {
    switch (index) {
    case 0: case 2: case 4: case 6: case 7: case 8: case 9: {
        sync();
        const Fields& f = time_;
        switch (index) {
        case 0: return encode(f.second);
        case 2: return encode(f.minute);
        case 4: return encode_hour(f.hour);
        // The register counts Sunday as 1, the field as 0.
        case 6: return encode(f.weekday + 1);
        case 7: return encode(f.day);
        case 8: return encode(f.month);
        default: return encode(static_cast<unsigned>(f.year % 100));
        }
    }
    case kRegA: {
        // Tested before the count drops, so a count of 1 gives exactly one busy read. Halting
        // updates hides the bit even when it is stuck.
        bool busy = uip_ == Uip::Stuck || uip_reads_ > 0;
        if (uip_reads_ > 0) --uip_reads_;
        if (ram_[kRegB] & kSet) busy = false;
        return static_cast<uint8_t>((ram_[kRegA] & 0x7F) | (busy ? kUip : 0));
    }
    case kRegC: {
        // Brings the clock up to date first, so an alarm already due shows in this read.
        sync();
        uint8_t v = ram_[kRegC];
        ram_[kRegC] = 0;  // reading clears the flags
        return v;
    }
    default:
        // The stuck value only covers the read; a write still reaches the RAM beneath it.
        if (stuck_[index & 0xFF] >= 0) return static_cast<uint8_t>(stuck_[index & 0xFF]);
        return ram_[index & 0xFF];
    }
}

void CmosRtc::set_reg(unsigned index, uint8_t value) {
    switch (index) {
    case 0: case 2: case 4: case 7: case 8: case 9: {
        // Brings all the fields up to date before one of them is replaced.
        sync();
        Fields& f = time_;
        // Bit 7 of the hour is the PM flag and must go before decoding: 92h would otherwise decode
        // as 92 instead of 12.
        unsigned v = decode(index == 4 ? static_cast<uint8_t>(value & 0x7F) : value);
        switch (index) {
        case 0: f.second = v % 60; break;
        case 2: f.minute = v % 60; break;
        case 4:
            if (ram_[kRegB] & kHour24) f.hour = v % 24;
            else f.hour = (v % 12) + ((value & 0x80) ? 12 : 0);
            break;
        case 7: f.day = v < 1 ? 1 : (v > 31 ? 31 : v); break;
        case 8: f.month = v < 1 ? 1 : (v > 12 ? 12 : v); break;
        default: f.year = 2000 + static_cast<int>(v % 100); break;
        }
        // Software sets the date one register at a time, so it may briefly not exist, such as day
        // 31 in a 30-day month. The weekday then stays as it was until the date is possible again.
        if (f.month >= 1 && f.month <= 12 && f.day <= month_length(f)) f.weekday = split(join(f)).weekday;
        // Writing a time or date register starts a fresh second.
        synced_ticks_ = plat::tick_count64();
        return;
    }
    case 6:
        return;  // the weekday follows the date
    case kRegA:
        ram_[kRegA] = static_cast<uint8_t>(value & 0x7F);
        return;
    case kRegC: case kRegD:
        return;  // read-only
    case kRegB:
        // Must run before the new value lands, so that the time elapsed so far follows the old
        // halt bit.
        sync();
        ram_[kRegB] = value;
        return;
    default:
        if (!unwritable_[index & 0xFF]) ram_[index & 0xFF] = value;
    }
}

bool CmosRtc::read(unsigned index, uint8_t* value) {
    // Without the second bank only the first 128 indices exist; a refused read leaves *value
    // untouched.
    if (index >= (bank2_ ? 256u : 128u)) return false;
    *value = reg(index);
    return true;
}

bool CmosRtc::write(unsigned index, uint8_t value) {
    if (index >= (bank2_ ? 256u : 128u)) return false;
    set_reg(index, value);
    return true;
}

uint32_t CmosRtc::port_in(uint16_t port, unsigned) {
    switch (port) {
    case 0x70: return static_cast<uint32_t>(index1_ | (nmi_disabled_ ? 0x80 : 0));
    case 0x71: return reg(index1_);
    case 0x72: return index2_;
    // The second index covers 0 to 7Fh and reaches the upper half: 10h selects register 90h.
    case 0x73: return bank2_ ? reg(0x80u + index2_) : 0xFF;
    default: return 0xFF;
    }
}

void CmosRtc::port_out(uint16_t port, unsigned, uint32_t value) {
    uint8_t v = static_cast<uint8_t>(value);
    switch (port) {
    case 0x70:
        index1_ = v & 0x7F;
        // Bit 7 of the index port is not part of the index; it is kept separately and returned
        // when the port is read.
        nmi_disabled_ = (v & 0x80) != 0;
        break;
    case 0x71: set_reg(index1_, v); break;
    case 0x72: index2_ = v & 0x7F; break;
    case 0x73: if (bank2_) set_reg(0x80u + index2_, v); break;
    default: break;
    }
}

}  // namespace sim
