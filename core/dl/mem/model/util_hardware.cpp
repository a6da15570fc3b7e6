// The machine as the utility library serves it, and this processor's CPUID.
#include <cpuid.h>

#include "memory_model.h"
#include "platform/hardware.h"
#include "zvx_util.h"

namespace memmodel {

namespace {
// Cache switching and the chipset's masks write only to a machine's models
// (Machine::models_chipset), whatever the user's settings let other code
// write.
bool WritesReachMachine() { return plat::machine().models_chipset(); }
}  // namespace

uint8_t UtilModelHardware::InByte(uint16_t port) { return Zvx_InportByte(port); }
uint16_t UtilModelHardware::InWord(uint16_t port) { return Zvx_InportWord(port); }
uint32_t UtilModelHardware::InLong(uint16_t port) { return Zvx_InportLong(port); }
void UtilModelHardware::OutByte(uint16_t port, uint8_t value) {
    if (WritesReachMachine()) Zvx_OutportByte(port, value);
}
void UtilModelHardware::OutWord(uint16_t port, uint16_t value) {
    if (WritesReachMachine()) Zvx_OutportWord(port, value);
}
void UtilModelHardware::OutLong(uint16_t port, uint32_t value) {
    if (WritesReachMachine()) Zvx_OutportLong(port, value);
}

// The status is not examined: a failed read leaves 0.
uint8_t UtilModelHardware::PciReadByte(uint16_t location, uint8_t reg) {
    uint8_t v = 0;
    Zvx_PCIReadByte(location, reg, &v);
    return v;
}

uint16_t UtilModelHardware::PciReadWord(uint16_t location, uint8_t reg) {
    uint16_t v = 0;
    Zvx_PCIReadWord(location, reg, &v);
    return v;
}

uint32_t UtilModelHardware::PciReadLong(uint16_t location, uint8_t reg) {
    uint32_t v = 0;
    Zvx_PCIReadLong(location, reg, &v);
    return v;
}

void UtilModelHardware::PciWriteByte(uint16_t location, uint8_t reg, uint8_t value) {
    if (WritesReachMachine()) Zvx_PCIWriteByte(location, reg, value);
}

void UtilModelHardware::PciWriteLong(uint16_t location, uint8_t reg, uint32_t value) {
    if (WritesReachMachine()) Zvx_PCIWriteLong(location, reg, value);
}

uint32_t UtilModelHardware::PhysRead(uint32_t address, unsigned width) { return Zvx_Peek32Addr(address, width); }

void UtilModelHardware::PhysWrite(uint32_t address, unsigned width, uint32_t value) {
    if (WritesReachMachine()) Zvx_Poke32Addr(address, value, width);
}

void UtilModelHardware::Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaves beyond the processor's range answer zeros rather than the
    // highest leaf's values.
    const unsigned top = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    if (top >= leaf) __cpuid_count(leaf, subleaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
}

}  // namespace memmodel
