// Ports that only hold what was last written: the DMA page registers at
// 80h-8Fh, of which 80h takes power-on self-test codes and 84h serves as a
// scratch port that ROM callers write before a BIOS call.
#pragma once
#include <array>
#include <cstdint>

#include "sim/port_bus.h"

namespace sim {

class ScratchPorts : public PortDevice {
public:
    explicit ScratchPorts(uint16_t first) : first_(first) {}
    uint32_t port_in(uint16_t port, unsigned) override { return bytes_[(port - first_) & 0x0F]; }
    void port_out(uint16_t port, unsigned, uint32_t value) override {
        bytes_[(port - first_) & 0x0F] = static_cast<uint8_t>(value);
        ++writes_[(port - first_) & 0x0F];
    }
    uint8_t value(uint16_t port) const { return bytes_[(port - first_) & 0x0F]; }
    unsigned writes(uint16_t port) const { return writes_[(port - first_) & 0x0F]; }

private:
    uint16_t first_;
    std::array<uint8_t, 16> bytes_{};
    std::array<unsigned, 16> writes_{};
};

}  // namespace sim
