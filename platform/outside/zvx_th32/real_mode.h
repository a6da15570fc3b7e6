// Real-mode interrupt calls on the active machine, shared by the 9x device
// stand-in and the helper library.
#pragma once
#include <cstdint>

#include "platform/hardware.h"

namespace th32 {

// Runs the handler the machine's interrupt vector table names for the
// interrupt. False when the table cannot be read or no code answers there.
inline bool call_interrupt(uint8_t interrupt, plat::BiosRegs& regs) {
    uint16_t vector[2] = {0, 0};  // offset, segment
    if (!plat::hw_mem_read(uint32_t(interrupt) * 4, vector, sizeof vector)) return false;
    const uint32_t entry = uint32_t(vector[1]) * 16 + vector[0];
    return plat::machine().bios_call16(entry, regs);
}

}  // namespace th32
