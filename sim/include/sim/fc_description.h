// What a description says of Fibre Channel loops and their ports
// (sim/README.md gives the lines).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/scsi_description.h"

namespace sim {

// The names a port without names of its own is given: the base | its id.
inline constexpr uint64_t kFcPortNameBase = 0x2100005A00000000ull, kFcNodeNameBase = 0x2000005A00000000ull;

struct FcPortDesc {
    enum class Kind { disk, initiator };
    enum class Abts { accept, reject, ignore };
    Kind kind = Kind::disk;
    // An arbitrated-loop address (a loop port), or a full port id with a
    // domain and area (a port behind the fabric).
    uint32_t id = 0;
    uint64_t port_name = 0, node_name = 0;  // 0: made from the id
    ScsiUnitDesc unit;                      // disk: its LUN 0 (identity, blocks, bad blocks, hang=<op> stalls)
    uint8_t reject_command = 0;             // an ELS code (03h PLOGI, 20h PRLI) it refuses with LS_RJT
    uint8_t reject_reason = 0, reject_explanation = 0;
    Abts abts = Abts::accept;
    bool drop_link = false;       // the link drops in the middle of its first data-in command
    bool unit_attention = false;  // its first command after a login answers 06/29/00
    bool reset_on_login = false;  // initiator: sends a TARGET RESET once the host logged in to it
    uint16_t receive_size = 2048; // its receive data field size
};

struct FcLoopDesc {
    std::optional<uint16_t> fabric;  // an FL_Port at 00h: the fabric's domain << 8 | area
    std::vector<FcPortDesc> ports;
};

}  // namespace sim
