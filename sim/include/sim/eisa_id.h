// The EISA system-board ports: the 4-byte board id at C80h-C83h, and the
// processor stepping at 808h (low byte) and 809h (high byte), shown after
// index 0 is written to 820h (they read FFh until then).
#pragma once
#include <array>
#include <cstdint>

#include "sim/port_bus.h"

namespace sim {

class EisaIdPorts : public PortDevice {
public:
    EisaIdPorts(const std::array<uint8_t, 4>& board_id, uint16_t cpu_step) : id_(board_id), step_(cpu_step) {}
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

private:
    std::array<uint8_t, 4> id_;
    uint16_t step_;
    int index_ = -1;  // what 808h/809h show; -1 before any selection
};

}  // namespace sim
