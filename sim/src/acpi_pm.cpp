/*
 * Emulates a power-management register block behind I/O ports: 16-bit status, enable and control
 * registers and a free-running timer derived from the tick count. Port accesses are split into
 * bytes, lowest first, so reg_byte and put_byte hold all the register behaviour. A request for
 * sleep is only counted and its type recorded.
 */
#include "sim/acpi_pm.h"

#include "platform/clock.h"

namespace sim {

namespace {
constexpr uint16_t kSleepEnable = 0x2000;
}

uint8_t AcpiPm::reg_byte(unsigned off) const {
    switch (off) {
    case 0: return static_cast<uint8_t>(status_);
    case 1: return static_cast<uint8_t>(status_ >> 8);
    case 2: return static_cast<uint8_t>(enable_);
    case 3: return static_cast<uint8_t>(enable_ >> 8);
    case 4: return static_cast<uint8_t>(control_);
    case 5: return static_cast<uint8_t>(control_ >> 8);
    case 8: case 9: case 10: case 11: {
        // 3.579545 MHz, 24 bits wide.
        uint64_t t = plat::tick_count64() * 3579545ull / 1000ull & 0xFFFFFF;
        return static_cast<uint8_t>(t >> (8 * (off - 8)));
    }
    default: return 0xFF;
    }
}

void AcpiPm::put_byte(unsigned off, uint8_t v) {
    switch (off) {
    // Writing 1 clears a status bit and writing 0 leaves it: with status 0x0101, a 0x01 written
    // here leaves 0x0100.
    case 0: status_ = static_cast<uint16_t>(status_ & ~v); break;
    case 1: status_ = static_cast<uint16_t>(status_ & ~(v << 8)); break;
    case 2: enable_ = static_cast<uint16_t>((enable_ & 0xFF00) | v); break;
    case 3: enable_ = static_cast<uint16_t>((enable_ & 0x00FF) | v << 8); break;
    case 4: control_ = static_cast<uint16_t>((control_ & 0xFF00) | v); break;
    case 5:
        control_ = static_cast<uint16_t>((control_ & 0x00FF) | v << 8);
        // The enable bit and the type (bits 10-12) both lie in this high byte, so the request is
        // taken here: control 0x3400 records type 5.
        if (control_ & kSleepEnable) {
            ++sleep_requests_;
            last_sleep_type_ = (control_ >> 10) & 7;
            control_ = static_cast<uint16_t>(control_ & ~kSleepEnable);  // reads back clear
        }
        break;
    default: break;
    }
}

uint32_t AcpiPm::port_in(uint16_t port, unsigned width) {
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= uint32_t(reg_byte(port - base_ + i)) << (8 * i);
    return v;
}

void AcpiPm::port_out(uint16_t port, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width; ++i) put_byte(port - base_ + i, static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace sim
