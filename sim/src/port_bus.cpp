/*
 * Routes port accesses through a table with one owner for each port number, where a later claim
 * replaces an earlier one. The owner of the first port decides the path. If it is wide() it gets
 * the whole access in one call, otherwise the access is split into bytes that go to their own
 * owners.
 */
#include "sim/port_bus.h"

namespace sim {

PortBus::PortBus() : owners_(0x10000, nullptr) {}

void PortBus::claim(uint16_t first, unsigned count, PortDevice* device) {
    for (unsigned i = 0; i < count && first + i < 0x10000u; ++i) owners_[first + i] = device;
}

uint32_t PortBus::in(uint16_t port, unsigned width) {
    if (width != 1 && width != 2 && width != 4) return 0;
    PortDevice* d = owners_[port];
    uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (d && d->wide()) return d->port_in(port, width) & mask;
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        // The cast wraps FFFFh + 1 to 0, which keeps the index inside the table.
        uint16_t p = static_cast<uint16_t>(port + i);
        PortDevice* o = owners_[p];
        uint32_t b = o ? (o->port_in(p, 1) & 0xFF) : 0xFF;
        value |= b << (8 * i);
    }
    return value;
}

void PortBus::out(uint16_t port, unsigned width, uint32_t value) {
    if (width != 1 && width != 2 && width != 4) return;
    PortDevice* d = owners_[port];
    if (d && d->wide()) {
        uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        d->port_out(port, width, value & mask);
        return;
    }
    for (unsigned i = 0; i < width; ++i) {
        uint16_t p = static_cast<uint16_t>(port + i);
        if (PortDevice* o = owners_[p]) o->port_out(p, 1, (value >> (8 * i)) & 0xFF);
    }
}

}  // namespace sim
