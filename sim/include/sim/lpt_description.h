// The description of the machine's parallel ports: each port's plug and
// faults, and the board ports beside them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

enum class LptPlug { none, loopback, plux537, plux901 };

struct LptDesc {
    uint16_t base = 0x378;
    LptPlug plug = LptPlug::none;
    bool busy = false;  // another program holds the port (the claim is refused)
    // Reached as through a driver whose control read answers its copy of
    // what was written (the host's ppdev without hardware writes).
    bool control_copy = false;
    // Faults. A mask of lines that read 0 (stuck low or shorted to ground)
    // and one that read 1, per register as the cable sees it.
    uint8_t data_low = 0, data_high = 0;
    uint8_t status_low = 0, status_high = 0;
    uint8_t control_low = 0, control_high = 0;
    // Status lines the loop-back plug does not carry (they read their
    // pull-up, 1) and pairs of status lines shorted together (wired AND).
    uint8_t open_status = 0;
    std::vector<std::pair<int, int>> status_shorts;
    // A status line shorted to a data line the plug does not carry: the
    // data line pulls it high (status bit, data bit).
    std::vector<std::pair<int, int>> status_data_shorts;
    // A fixture function that answers wrongly: "standard", "enhanced",
    // "extended" (the 901's exchanges), "toggle", "mirror", "nibbles",
    // "bidirectional" (the 537's), "" none.
    std::string fixture_fault;
};

struct LptDescription {
    std::vector<LptDesc> ports;
    // The board ports: cable sense at FA31h/FA39h, the latches 65h and 102h.
    bool board = false;
    bool cable = false;  // the cable-sense bit (FA39h bit 0) reads 0 once sensing is on
};

}  // namespace sim
