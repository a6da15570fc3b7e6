/*
 * Moves the clock's seven fields between the hardware and a record by one of two routes. On
 * Windows NT the driver's calls are tried up to 20 times, with a short sleep after each failure;
 * elsewhere the CMOS bytes are read or written directly, without conversion.
 */
#include "cpu_rtc.h"

#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "zvx_util.h"

namespace {

constexpr int kNtTries = 20;
constexpr uint32_t kNtRetryMs = 2;
constexpr long kCmosTries = 100000;
constexpr uint8_t kRegA = 0x0A, kRegB = 0x0B, kUpdateInProgress = 0x80, kHaltUpdates = 0x80;
constexpr uint8_t kClockAddresses[7] = {0x00, 0x02, 0x04, 0x07, 0x08, 0x09, 0x32};
constexpr uint16_t kDelayPort = 0x84;

}  // namespace

uint8_t* RtcField(RtcTime& t, int i) {
    uint8_t* fields[7] = {&t.seconds, &t.minutes, &t.hours, &t.day, &t.month, &t.year, &t.century};
    return fields[i];
}

bool RtcOnNt() { return GetWindowsVersion() == 2; }

// 0x59 gives 9 + 5 * 10 = 59.
uint8_t BcdToBinary(uint8_t bcd) { return static_cast<uint8_t>((bcd & 0x0F) + (bcd >> 4) * 10); }
// 59 gives 9 + 5 * 16 = 0x59. The result is valid BCD only up to 99; 100 would give 0xA0.
uint8_t BinaryToBcd(uint8_t value) { return static_cast<uint8_t>((value % 10) + (value / 10) * 16); }

bool ReadRtcTime(RtcTime* time) {
    if (RtcOnNt()) {
        for (int i = 0; i < kNtTries; ++i) {
            if (Zvx_ReadRTC(time) == 0) return true;
            plat::sleep_ms(kNtRetryMs);
        }
        return false;
    }
    for (long n = 0; n < kCmosTries; ++n) {
        *time = RtcTime{};
        bool whole = true;
        // Eight rounds for seven fields: the update flag is checked before each byte and once more
        // after the last. An update seen in any round discards the record, so fields from before
        // and after a tick are not mixed.
        for (int i = 0; i <= 7 && whole; ++i) {
            whole = !(Zvx_ReadFlatCMOSByte(kRegA) & kUpdateInProgress);
            if (whole && i < 7) *RtcField(*time, i) = Zvx_ReadFlatCMOSByte(kClockAddresses[i]);
        }
        if (whole) return true;
        Zvx_InportByte(kDelayPort);
    }
    return false;
}

bool WriteRtcTime(const RtcTime* time) {
    RtcTime copy = *time;
    if (RtcOnNt()) {
        for (int i = 0; i < kNtTries; ++i) {
            if (Zvx_WriteRTC(&copy) == 0) return true;
            plat::sleep_ms(kNtRetryMs);
        }
        return false;
    }
    // Updates are halted while the seven bytes are written, so the clock cannot advance between
    // them. Register B then gets its earlier value back, which also restores its other bits.
    const uint8_t b = Zvx_ReadFlatCMOSByte(kRegB);
    Zvx_WriteFlatCMOSByte(kRegB, b | kHaltUpdates);
    for (int i = 0; i < 7; ++i) Zvx_WriteFlatCMOSByte(kClockAddresses[i], *RtcField(copy, i));
    Zvx_WriteFlatCMOSByte(kRegB, b);
    return true;
}

bool ClockMayBeSet() { return plat::machine().writes_allowed(); }
