// The SCSI part of a machine description: adapters and the units on them,
// with their identity, medium and injected faults (sim/README.md).
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct ScsiAdapterDesc {
    uint8_t number = 0;
    unsigned buses = 1;
    bool array = false;  // an array controller: answers the array miniport, drives behind it
};

struct ScsiSenseFault {
    uint8_t opcode = 0;
    uint8_t key = 0, asc = 0, ascq = 0;
};

struct ScsiUnitDesc {
    uint8_t adapter = 0, bus = 0, target = 0, lun = 0;
    std::string kind;  // a name of the target kinds (scsi_target.h)
    std::string vendor, product, revision, serial;
    std::optional<uint8_t> type;            // INQUIRY byte 0 (qualifier and type) in place of the kind's
    std::optional<bool> removable;          // in place of the kind's
    std::optional<bool> claimed;            // a class driver claims it (in place of the kind's)
    std::optional<unsigned> inquiry_length;  // bytes of INQUIRY data it gives (short or empty replies)
    uint64_t blocks = 0;                    // 0: the kind's default
    uint32_t block_size = 0;                // 0: the kind's default
    bool behind_array = false;              // a physical drive reached only through the array miniport
    bool write_protected = false;
    bool medium = true;                     // a removable unit holds a medium
    unsigned slots = 0;                     // backplane: the drive slots it has (a page each)
    unsigned occupied = ~0u;                // backplane: the first slots that hold a drive (all)
    std::vector<uint8_t> i2c_devices;       // backplane: EEPROM addresses on its I2C bus
    uint32_t self_test_seconds = 120;       // disk: the extended self-test's time in the control page
    std::string disc;                       // optical: the disc in the tray (sim/README.md)
    unsigned tracks = 0;                    // optical: tracks of an audio or mixed disc (0: the disc's)
    std::vector<uint32_t> tones;            // optical: the tone of each track in Hz (0 silence), track 1 first
    std::string label;                      // optical: the data track's volume label (none when empty)
    uint64_t written = 0;                   // recorder: blocks already recorded
    bool closed = false;                    // recorder: the disc is finalised
    bool tape_controller = false;           // answers the Fibre Channel tape controller's identity READ BUFFER
    std::optional<uint32_t> tape_block;     // tape: fixed block length (0 variable), 512 unless given
    uint32_t tape_records = 4096;           // tape: records already on the tape
    unsigned storage_slots = 0;             // changer: storage elements
    unsigned ports = 0;                     // changer: import/export elements
    unsigned tapes = 0;                     // changer: cartridges in the first storage slots
    std::vector<std::string> drive_ids;     // changer: identifiers of its data transfer elements
    bool t10_drive_ids = false;             // changer: identifiers only when asked (DVCID), as T10 vendor ids
    std::vector<uint8_t> attached_luns;     // tape controller: the LUNs of the devices behind it

    // Faults
    std::set<uint64_t> bad_blocks;          // reads and verifies give MEDIUM ERROR 03/11/00
    std::set<uint64_t> protected_blocks;    // optical: reads give 05/6F/03 (copy protection)
    uint32_t not_ready = 0;                 // the first N commands give NOT READY 02/04/01
    std::vector<ScsiSenseFault> sense;      // a command with the opcode gives CHECK CONDITION
    std::set<uint8_t> hang;                 // a command with the opcode never completes
    std::set<uint64_t> write_faults;        // writes of the block give MEDIUM ERROR 03/0C/00
    std::set<uint64_t> lost_writes;         // writes of the block are acknowledged and not kept
    bool gate_refuses = false;              // the write gate lets no change through to the unit
    uint8_t self_test_result = 0;           // the result nibble a self-test ends with (15: it never ends)
    uint32_t grown_defects = 0;             // entries of the grown defect list
    std::set<uint8_t> stuck_nvram;          // backplane: EEPROM bytes that keep their value whatever is written
    bool move_never_ends = false;           // changer: after a move the unit stays busy
    std::optional<uint16_t> element_length;  // changer: the descriptor length its pages claim
};

struct ScsiDescription {
    std::vector<ScsiAdapterDesc> adapters;
    std::vector<ScsiUnitDesc> units;
};

}  // namespace sim
