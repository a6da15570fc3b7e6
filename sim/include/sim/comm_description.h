// The serial ports of a machine description: a 16550 UART per port, what is
// plugged into its connector, and its faults.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/comm.h"

namespace sim {

// The modem behind a port (plug=modem): which product it plays, the line it
// is on, what it answers, and its faults.
struct ModemDesc {
    std::string product = "merlin-56k";
    unsigned line = 1;          // modems on one line reach each other by dialling
    uint32_t connect = 0;       // the CONNECT rate (0: the product's)
    uint16_t checksum = 0x1A2B; // what its ROM checksum read answers
    uint16_t energy = 0x1200;   // in-band energy a transformer plug gives back
    bool transformer = true;    // a transformer loop-back plug on its line socket
    enum class Fault { none, no_answer, garbled, wrong_checksum, no_carrier, no_ring } fault = Fault::none;
};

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
    ModemDesc modem;
};

struct CommDescription {
    std::vector<ComPortDesc> ports;
    bool isdn = false;  // an ISDN adapter behind the CAPI interface
    plat::IsdnAdapterInfo isdn_adapter;
};

}  // namespace sim
