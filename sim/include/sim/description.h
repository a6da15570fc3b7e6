// A machine description: the text file that says what a simulated PC holds
// (sim/README.md gives the format). Parsing checks every line and stops at
// the first error, reported as "file:line: reason".
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/lpt_description.h"
#include "sim/power_description.h"
#include "sim/array_description.h"
#include "sim/fc_description.h"
#include "sim/comm_description.h"
#include "sim/ohci1394.h"
#include "sim/drive_description.h"
#include "sim/fc_chip.h"
#include "sim/phys_memory.h"
#include "sim/display_description.h"
#include "sim/input_description.h"
#include "sim/scsi_description.h"
#include "sim/net_description.h"
#include "sim/sound_description.h"
#include "sim/superio.h"

namespace sim {

struct PciFunctionDesc {
    uint8_t bus = 0, dev = 0, fn = 0;
    std::array<uint8_t, 256> config{};
    struct Bar {
        unsigned index;
        bool io;
        uint32_t address;
        uint32_t size;
    };
    std::vector<Bar> bars;
};

struct IrqRouteDesc {
    uint8_t bus = 0, dev = 0, slot = 0;
    std::array<uint8_t, 4> link{};
    std::array<uint16_t, 4> bitmap{};
};

struct SmbiosStructureDesc {
    uint8_t type = 0;
    std::optional<uint16_t> handle;
    std::vector<uint8_t> formatted;     // from offset 4 on (the header is built)
    std::optional<unsigned> length;     // the formatted length byte, when given
    std::vector<std::string> strings;   // in string-number order
};

struct PnpNodeDesc {
    uint32_t id = 0;                    // compressed EISA id, as stored
    std::array<uint8_t, 3> type{};
    std::vector<uint8_t> resources;     // allocated resources, before the end tag
};

// One processor (processor.h models it). Settings without "cpu=<n>" give
// every processor the value.
struct ProcessorDesc {
    uint32_t clock_mhz = 1000;         // what its cycle counter really counts
    bool active = true;                // in the active processor mask
    uint32_t cr0 = 0x80050033;         // paging, protection, numeric errors
    uint32_t cr4 = 0x000006F0;         // machine-check enable (bit 6) among others
    uint8_t mca_banks = 5;
    bool mcg_ctl = true;               // MCG_CAP bit 8: MCG_CTL present
    std::map<uint8_t, uint64_t> mca_status;      // bank statuses pending at start
    std::map<uint8_t, uint64_t> mca_fill_error;  // latched when the caches are flushed while disabled
    std::set<uint32_t> msr_faults;     // registers whose reads and writes fault
};
inline constexpr unsigned kSimMaxProcessors = 64;

// Faults of the numeric unit, for every processor.
struct FpuDesc {
    struct Quotient {
        double dividend, divisor, quotient;
    };
    std::vector<Quotient> divide;      // a flawed division table: these pairs divide wrong
    int flip_bit[4] = {-1, -1, -1, -1};  // per operation: a result bit that comes out flipped
};

struct Description {
    std::string file;
    std::string name;
    unsigned processors = 1;
    std::vector<ProcessorDesc> cpus = std::vector<ProcessorDesc>(kSimMaxProcessors);
    FpuDesc fpu;
    uint32_t memory = 4u << 20;
    // "self-test-time": how long every disk's self-tests take, whatever
    // the drives say (a machine whose long operations are short).
    std::optional<uint32_t> self_test_seconds;
    // "clock-rate": the program's clock runs that many times real time.
    uint32_t clock_rate = 1;

    // CMOS and clock
    std::array<uint8_t, 256> cmos{};
    bool cmos_bank2 = true;
    bool rtc_start_set = false;
    plat::LocalTime rtc_start;
    bool rtc_binary = false;
    bool rtc_12h = false;
    bool rtc_uip_stuck = false;
    std::array<int16_t, 256> cmos_stuck = [] {
        std::array<int16_t, 256> a;
        a.fill(-1);
        return a;
    }();
    std::array<bool, 256> cmos_unwritable{};
    // Port 61h's refresh toggle: 0 toggling, 1 stuck low, 2 stuck high.
    int refresh = 0;
    uint64_t refresh_high_ns = 15085, refresh_low_ns = 15085;

    // EISA board
    std::string eisa_signature = "EISA";  // at F000:FFD9; "" for none
    std::array<uint8_t, 4> eisa_id{0xFF, 0xFF, 0xFF, 0xFF};
    bool eisa_ports = false;
    uint16_t cpu_step = 0;

    std::optional<uint16_t> acpi_pm = 0xF800;

    // Memory chipset (chipset.h): cache ports and register block, and the
    // error status kinds A to L given
    bool chipset = false;
    std::string chipset_kinds;

    // Super I/O chips, in the order given
    std::vector<SuperIoDesc> superio;

    // PCI
    std::vector<PciFunctionDesc> pci;
    std::vector<Ohci1394Desc> ohci1394;
    std::vector<IrqRouteDesc> irq_routes;
    uint16_t irq_exclusive = 0;
    std::optional<uint32_t> pir_table;

    // SMBIOS
    bool smbios = true;
    uint8_t smbios_major = 2, smbios_minor = 3;
    uint32_t smbios_entry = 0xF0800;
    uint32_t smbios_table = 0xE0000;
    std::optional<uint16_t> smbios_count, smbios_length;
    bool smbios_bad_checksum = false;
    bool smbios_end_marker = true;
    std::vector<SmbiosStructureDesc> structures;
    std::vector<uint8_t> smbios_tail;

    // "!SIT"
    std::optional<uint32_t> sit;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sit_entries;

    // BIOS32 directory and services
    std::optional<uint32_t> bios32 = 0xFD000;
    bool bios32_bad_checksum = false;
    std::vector<std::string> bios32_services{"$PCI", "$CRU", "$CLM"};

    // Plug and Play BIOS
    std::optional<uint32_t> pnp = 0xFD800;
    uint32_t pnp_code_base = 0xF0000;
    uint16_t pnp_entry = 0xE400;
    uint32_t pnp_data_base = 0xF0000;
    bool pnp_bad_checksum = false;
    std::optional<uint16_t> pnp_result;
    std::vector<PnpNodeDesc> pnp_nodes;

    // What the ROM's configuration and server-hardware services hold
    std::map<uint8_t, std::vector<uint8_t>> spd;
    // Injected SPD EEPROM faults: cells that always read one value, and a
    // number of writes after which the EEPROM acknowledges writes but keeps
    // nothing (-1: never).
    struct SpdFault {
        std::map<uint16_t, uint8_t> stuck;
        int32_t keep_writes = -1;
    };
    std::map<uint8_t, SpdFault> spd_faults;
    std::map<uint16_t, uint8_t> feature_bytes;
    std::map<uint16_t, std::pair<uint16_t, uint8_t>> temperatures;  // by s1 * 256 + s2
    std::string chassis_serial;
    std::string asset_tag;
    uint8_t uid_light = 0, health_light = 0, qbo_jumper = 0;

    // Injected faults of memory cells (phys_memory.h).
    std::vector<MemoryFault> memory_faults;

    std::vector<uint16_t> gdt_free;

    // SCSI adapters and units
    ScsiDescription scsi;
    // The display adapter and its monitors
    DisplayDesc display;

    // ATA and diskette drives
    DriveDescription drives;
    // The sound codec and its fixture
    SoundDescription sound;
    // The network adapters and name services
    NetDescription net;

    // Parallel ports, their plugs and the board ports beside them
    LptDescription lpt;

    // The AC adapter, the batteries and the BIOS battery services
    PowerDescription power;

    // Keyboard controller, keyboards, mice, game port, USB tree
    InputDescription input;

    // Drive-array controllers, the EISA BIOS's slots and NVRAM variables,
    // bytes placed in the ROM areas
    ArrayDescription arrays;
    // Fibre Channel loops, by number (fc-loop, fc-port; a fibre array controller is a port too)
    std::vector<FcLoopDesc> fc_loops;
    // Fibre Channel controller chips of host adapters
    std::vector<FcChipDesc> fc_chips;
    // Serial ports: their UARTs and what is plugged into them
    CommDescription comm;

    // BIOS data area
    std::vector<uint16_t> bda_com{0x3F8, 0x2F8};
    std::vector<uint16_t> bda_lpt{0x378};
    uint16_t base_memory_kb = 639;
};

// Parses a description's text; `file` names it in errors. False with
// *error set ("file:line: reason") on the first error.
bool parse_description(const std::string& text, const std::string& file, Description* out, std::string* error);
// Reads and parses a file.
bool load_description(const std::string& path, Description* out, std::string* error);
// The settings the devices' tables parse (src/device_tables.h), in the
// tables' order; "include" is the reader's own.
std::vector<std::string> description_settings();

}  // namespace sim
