// What a description says of drive-array controllers and of the EISA
// BIOS's records (sim/README.md gives the lines).
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace sim {

struct ArrayControllerDesc {
    enum class Exchange { eisa, pci_ports, pci_memory, fibre };
    enum class Answer { normal, silent, inactive };
    Exchange exchange = Exchange::eisa;
    uint8_t slot = 0;          // eisa: its slot; the ports are slot × 1000h + C80h-CFFh
    uint16_t io = 0;           // pci-ports: the base of its 16 port bytes
    uint32_t address = 0;      // pci-memory: the base of its register window
    unsigned loop = 0;         // fibre: the Fibre Channel loop it is a port of
    uint32_t port = 0;         // fibre: its port id there (a loop address, or one behind the fabric)
    unsigned drives = 1;       // logical drives
    uint32_t blocks = 64;      // blocks of 512 bytes each drive holds
    std::vector<std::pair<uint8_t, uint8_t>> physical;  // bus, target
    Answer answer = Answer::normal;
    int status = -1;           // a status byte every command ends with (-1: its own)
    uint32_t board = 0;        // the board id its identify reply names (product << 16 | maker)
    std::string firmware = "1.00";  // its two firmware version texts (4 characters)
    uint8_t fault_tolerance = 0;    // of every logical drive
    uint8_t state = 0;              // every logical drive's state (0: may be tested)
    std::set<std::pair<unsigned, uint32_t>> bad_blocks;                   // drive, block
    std::set<std::tuple<uint8_t, uint8_t, uint32_t>> physical_bad_blocks; // bus, target, block
};

struct EisaSlotDesc {
    uint32_t id = 0;
    std::vector<std::string> functions;  // type strings of its enabled functions
};

struct ArrayDescription {
    std::vector<ArrayControllerDesc> controllers;
    std::map<uint8_t, EisaSlotDesc> eisa_slots;
    std::map<std::string, std::vector<uint8_t>> eisa_variables;
    std::string rom_date, product_id;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> rom_bytes;
};

}  // namespace sim
