// The I/O port bus: device models claim port ranges; an access to a port
// nobody claims reads all ones and writes nothing, as on a real bus.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

// A model on the port bus. Accesses arrive with the port actually
// addressed and a width of 1, 2 or 4. A model that answers byte accesses
// only leaves wide() false: the bus then splits a wider access into bytes
// (little-endian), as the chipset does for a device on an 8-bit bus.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint32_t port_in(uint16_t port, unsigned width) = 0;
    virtual void port_out(uint16_t port, unsigned width, uint32_t value) = 0;
    virtual bool wide() const { return false; }
};

class PortBus {
public:
    PortBus();
    // Claims [first, first + count); a later claim takes over ports already
    // claimed. The device must outlive the bus.
    void claim(uint16_t first, unsigned count, PortDevice* device);
    PortDevice* owner(uint16_t port) const { return owners_[port]; }
    // Width 1, 2 or 4; any other width reads 0 and is not sent.
    uint32_t in(uint16_t port, unsigned width);
    void out(uint16_t port, unsigned width, uint32_t value);

private:
    std::vector<PortDevice*> owners_;
};

}  // namespace sim
