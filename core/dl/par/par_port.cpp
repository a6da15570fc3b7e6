/*
 * Sends port register accesses to the platform's parallel backend when there is one and to direct
 * port I/O otherwise. LptClaim holds the port through the same backend, while the board functions
 * bypass it.
 */
#include "par_port.h"

#include "par_ids.h"
#include "platform/machine.h"
#include "zvx_util.h"

// A failed read leaves v alone, so an unreachable register reads as 0xFF.
uint8_t LptAccess::In(uint16_t offset) const {
    uint8_t v = 0xFF;
    Read(offset, &v);
    return v;
}

bool LptAccess::Read(uint16_t offset, uint8_t* value) const {
    if (plat::ParallelBackend* b = plat::parallel()) {
        uint8_t v = 0xFF;
        if (!b->read(base_, offset, &v)) return false;
        *value = v;
        return true;
    }
    *value = Zvx_InportByte(static_cast<uint16_t>(base_ + offset));
    return true;
}

void LptAccess::Out(uint16_t offset, uint8_t value) const {
    if (plat::ParallelBackend* b = plat::parallel()) {
        b->write(base_, offset, value);
        return;
    }
    Zvx_OutportByte(static_cast<uint16_t>(base_ + offset), value);
}

bool LptAccess::ControlReadsHardware() const {
    plat::ParallelBackend* b = plat::parallel();
    return !b || b->control_reads_hardware(base_);
}

// Without a backend the result stays absent and the port unlisted, so neither Busy nor Unreachable
// holds and the test goes ahead.
LptClaim::LptClaim(uint16_t base) : base_(base) {
    plat::ParallelBackend* b = plat::parallel();
    if (!b) return;
    for (const plat::ParallelPortInfo& p : b->ports()) listed_ = listed_ || p.base == base;
    result_ = b->claim(base, kParClaimTimeoutMs);
}

LptClaim::~LptClaim() {
    if (result_ != plat::ParallelClaim::claimed) return;
    if (plat::ParallelBackend* b = plat::parallel()) b->release(base_);
}

void BoardOut(uint16_t port, uint8_t value) {
    if (!plat::machine().writes_allowed()) {
        OutputDebugStringW95("MOD_PAR: write of %02Xh to port %04Xh skipped (hardware writes are not allowed)\n",
                             value, port);
        return;
    }
    Zvx_OutportByte(port, value);
}

uint8_t BoardIn(uint16_t port) { return Zvx_InportByte(port); }

// Read, change, write back: 0x35 becomes 0xB5 when set, and 0xB5 becomes 0x35 when cleared.
void BoardBit7(uint16_t port, bool set) {
    const uint8_t v = BoardIn(port);
    BoardOut(port, set ? static_cast<uint8_t>(v | 0x80) : static_cast<uint8_t>(v & 0x7F));
}
