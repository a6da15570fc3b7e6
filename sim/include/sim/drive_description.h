// The drive part of a machine description: ATA drives on the IDE channels,
// diskette drives and the USB tree (sim/README.md), with their identity,
// media and injected faults.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct AtaAttributeDesc {
    uint8_t id = 0;
    uint16_t flags = 0;  // bit 0: pre-failure
    uint8_t value = 100, worst = 100, threshold = 0;
    uint64_t raw = 0;
};

struct AtaDriveDesc {
    uint8_t channel = 0;   // 0 primary, 1 secondary
    uint8_t position = 0;  // 0 master, 1 slave
    std::string model, serial, firmware;
    uint64_t sectors = 8'388'608;  // 4 GiB of 512-byte sectors
    uint8_t udma_modes = 0x3F;       // IDENTIFY word 88 bits 0-7: the modes supported
    uint8_t udma_selected = 0x20;    // word 88 bits 8-15: the mode selected
    bool smart = true;
    bool self_test = true;
    bool buffer_commands = true;  // READ and WRITE BUFFER
    bool removable = false;
    uint32_t short_test_minutes = 2, extended_test_minutes = 30;
    uint32_t test_seconds = 0;  // a self-test's time in seconds, over the minutes (0: the minutes)
    std::vector<AtaAttributeDesc> attributes;  // over the drive's defaults, by id

    // Faults
    std::set<uint64_t> bad_sectors;          // reads give an uncorrectable error
    std::set<uint64_t> lost_writes;          // writes are acknowledged and not kept
    bool gate_refuses = false;               // the write gate refuses every write (access denied)
    std::optional<uint8_t> self_test_result;  // the status nibble a self-test ends with (0: passed)
    std::optional<uint8_t> short_test_result;  // the same for the short self-test alone, over the above
    bool buffer_bad = false;                 // READ BUFFER gives back one bit changed
    enum class Identify { kGood, kZeros, kGarbage } identify = Identify::kGood;
    bool smart_checksum_bad = false;         // the data and threshold pages carry a wrong checksum
    bool dead = false;                       // aborts every command
    bool ignores_standby = false;            // acknowledges standby and its timer, stays active
    uint32_t access_ms = 0;                  // each sector transfer takes this long on the machine's clock
    bool spin_up_fails = false;              // once in standby it stays there: transfers fail, CHECK POWER MODE answers 00h
};

struct FloppyDriveDesc {
    uint8_t drive = 0;           // 0 a:, 1 b:
    bool medium = true;
    uint32_t medium_bytes = 1'474'560;  // 1.44 MB; 737,280 for 720 KB
    bool write_protected = false;
    bool changed = false;        // the change line is set at start
    std::set<uint64_t> bad_sectors;  // sector addresses whose reads give a data error
};

struct DriveDescription {
    std::vector<AtaDriveDesc> ata;
    std::vector<FloppyDriveDesc> floppies;
    // Port drivers of the SCSI adapters as the registry's device map names
    // them, by adapter (unnamed: "symsim", an array controller "aacsim").
    std::map<uint8_t, std::string> scsi_drivers;
    // Port drivers of the IDE channels by channel (unnamed: "atapi"); a
    // "MegaIDE" channel also answers the "$XIDE$" command of its RAID port
    // driver.
    std::map<uint8_t, std::string> channel_drivers;
};

}  // namespace sim
