// The first megabyte as the firmware leaves it: interrupt vectors, the BIOS
// data area and the system ROM's tables ("_SM_" entry point and SMBIOS
// structure table, "!SIT", the "_32_" BIOS32 directory header, "$PnP",
// "$PIR", the EISA signature), built from a description into the machine's
// memory, with the addresses where the ROM's services are entered.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/description.h"
#include "sim/phys_memory.h"

namespace sim {

struct RomLayout {
    static constexpr uint32_t kDummyInt = 0xFFF53;  // F000:FF53, records an unexpected interrupt
    static constexpr uint32_t kInt15 = 0xFF859;     // F000:F859
    static constexpr uint32_t kInt1A = 0xFFE6E;     // F000:FE6E
    static constexpr uint32_t kUnexpectedInt = 0x46B;  // BIOS data area byte the dummy handler sets

    uint32_t bios32_entry = 0;                     // 0: no BIOS32 directory
    std::map<std::string, uint32_t> services;      // "$PCI" -> physical entry
    uint32_t pnp_entry = 0;                        // 0: no Plug and Play BIOS
    uint32_t smbios_table = 0, smbios_length = 0;
    uint32_t smbios_count = 0;
    std::vector<uint8_t> pnp_nodes_blob;           // the device nodes, back to back
    std::vector<uint32_t> pnp_node_offsets;        // start of each node in the blob
};

// Writes everything into `mem`; false with *error set when the tables do
// not fit or overlap each other.
bool build_rom(const Description& d, PhysMemory& mem, RomLayout* layout, std::string* error);

// The SMBIOS structure table and 2.x entry point a description makes (also
// used by tests to check the layout).
std::vector<uint8_t> smbios_table_bytes(const Description& d, uint16_t* count, uint16_t* max_size);
std::vector<uint8_t> smbios_entry_point(const Description& d, uint32_t table_address, uint16_t table_length,
                                        uint16_t count, uint16_t max_size);

// The 8-bit checksum that makes bytes add up to 0.
uint8_t checksum_for(const uint8_t* bytes, size_t len);

}  // namespace sim
