// The CMOS RAM and real-time clock behind ports 70h/71h (and 72h/73h for a
// second bank of 128 bytes).
//
// The clock runs on the platform clock (clock.h), so a test with a manual
// clock moves it at will. Registers 0-9 and 32h (century) read the running
// time in the format register B selects (BCD or binary, 24 or 12 hours);
// writing them sets the time. Register A's update-in-progress bit is under
// the test's control: never set (the default), stuck on (a fault), or set
// for the next N reads of register A. Alarm registers 1, 3 and 5 set the
// alarm flag of register C when the running time passes a matching second
// (C0h-FFh in an alarm register matches any value). The century byte (32h)
// is RAM, as on the chip: the clock never moves it, and the year register
// rolls from 99 to 00 by itself, counting every fourth year (00 too) a leap
// year. RAM bytes (0Eh and up) can be faulty: stuck at a value, or keeping
// their old value when written.
#pragma once
#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "sim/port_bus.h"

namespace sim {

class CmosRtc : public PortDevice {
public:
    enum : uint8_t {
        kRegA = 0x0A, kRegB = 0x0B, kRegC = 0x0C, kRegD = 0x0D, kCentury = 0x32,
        kUip = 0x80,                               // register A
        kSet = 0x80, kAie = 0x20, kBinary = 0x04, kHour24 = 0x02,  // register B
        kIrqf = 0x80, kAlarmFlag = 0x20,           // register C
    };
    enum class Uip { Off, Stuck };

    struct Config {
        bool bank2 = true;
        bool binary = false;
        bool hour12 = false;
        bool start_set = false;        // else the platform's local time at construction
        plat::LocalTime start;
        Uip uip = Uip::Off;
        std::array<uint8_t, 256> initial{};  // CMOS bytes (clock registers excepted)
        std::array<int16_t, 256> stuck;      // a byte's fixed value, -1 for none
        std::array<bool, 256> unwritable{};  // writes leave the byte as it was
        Config() { stuck.fill(-1); }
    };

    // The running time as the chip counts it.
    struct Time {
        int year;  // 2000-2099: the century is the RAM byte's
        unsigned month, day, hour, minute, second, weekday;  // weekday 0 Sunday
    };

    explicit CmosRtc(const Config& config);

    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

    // Access by index as the system's bus-data service makes it: 0-127 the
    // first bank, 128-255 the second. False beyond what the chip has.
    bool read(unsigned index, uint8_t* value);
    bool write(unsigned index, uint8_t value);
    bool has_bank2() const { return bank2_; }

    void set_uip(Uip mode) { uip_ = mode; }
    // Register A reads with update in progress for the next `reads` reads.
    void pulse_uip(unsigned reads) { uip_reads_ = reads; }
    bool nmi_disabled() const { return nmi_disabled_; }
    // The running time, whatever the register format.
    plat::LocalTime now();

private:
    uint8_t reg(unsigned index);
    void set_reg(unsigned index, uint8_t value);
    void sync();  // brings the running time up to the platform clock
    uint8_t encode(unsigned value) const;
    uint8_t encode_hour(unsigned hour) const;
    unsigned decode(uint8_t value) const;

    bool bank2_;
    std::array<int16_t, 256> stuck_;
    std::array<bool, 256> unwritable_;
    Uip uip_;
    unsigned uip_reads_ = 0;
    bool nmi_disabled_ = false;
    uint8_t index1_ = 0, index2_ = 0;
    std::array<uint8_t, 256> ram_{};
    Time time_{2000, 1, 1, 0, 0, 0, 6};
    uint64_t synced_ticks_ = 0;   // platform ticks at seconds_
};

}  // namespace sim
