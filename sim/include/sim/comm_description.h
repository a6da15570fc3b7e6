// The serial ports of a machine description: a 16550 UART per port, what is
// plugged into its connector, and its faults.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ComPortDesc {
    unsigned number = 0;  // COMn
    uint16_t base = 0;
    unsigned irq = 4;
    std::string type = "16550A";
    // What the connector holds: nothing, a loop-back plug (data back, RTS to
    // CTS, DTR to DSR and, unless "nocd", to DCD), a modem that answers AT
    // commands, or a null-modem cable to another port.
    enum class Plug { none, loopback, loopback_nocd, modem, cable } plug = Plug::none;
    unsigned peer = 0;  // the cable's other port
    bool held = false;          // another program holds it
    bool console = false;       // the console writes through it
    bool line_broken = false;   // nothing leaves or reaches the connector (a fault)
    bool no_loopback = false;   // the UART's own loop-back mode drops the bytes (a fault)
    int stuck_register = -1;    // 3 (LCR) or 4 (MCR): a bit that holds its value (a fault)
    int stuck_bit = 0;
    int stuck_value = 0;
};

struct CommDescription {
    std::vector<ComPortDesc> ports;
};

}  // namespace sim
