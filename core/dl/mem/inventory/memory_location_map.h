// The memory location map: the boards of the machine and the memory modules
// on them, built by the memory inventory and copied by every memory test.
//
// The shape matches the test base's copy field for field. Per location kind
// the 16-bit values sit as follows (the error location reads them so):
//   0x01 board memory      letter 0xFF, number 0xFF
//   0x02 one socket        letter = socket letter, number = socket number,
//                          prefix = its high byte
//   0x08 numbered bank     number = bank number, letter = its low byte,
//                          prefix = socket letter
//   0x10 two SIMM sockets  letter = selection (starts as the bank index),
//                          number = bank number, prefix = socket letter
#pragma once
#include <cstdint>

inline constexpr int kMaxBoards = 8;
inline constexpr int kMaxModuleEntries = 128;
inline constexpr int kModuleSlotListSize = 5;

// Flags: high byte the location kind, low byte the record type.
inline constexpr uint16_t kModuleBoardMemory = 0x0101;
inline constexpr uint16_t kModuleSocket = 0x0202;
inline constexpr uint16_t kModuleBankRecord = 0x0008;
inline constexpr uint16_t kModuleNumberedBankKind = 0x0800;
inline constexpr uint16_t kModuleSimmBankKind = 0x1000;

inline constexpr uint8_t LocationKind(uint16_t flags) { return static_cast<uint8_t>(flags >> 8); }

struct ModuleEntry {
    uint16_t flags = 0;
    uint8_t letter = 0;
    uint16_t number = 0;
    uint8_t prefix = 0;
    uint8_t slots[kModuleSlotListSize] = {};  // socket numbers, zero-terminated
    uint16_t sizeMB = 0;
    uint16_t start = 0;  // 64 KB units
    uint16_t end = 0;    // start of the last MB, 64 KB units
    uint8_t firstRow = 0;
    uint8_t rowCount = 0;
    uint8_t slotCount = 0;
};

struct BoardEntry {
    uint16_t nameId = 0;  // 0 ends the board list
    ModuleEntry* boardModule = nullptr;
    uint16_t flags = 0;   // bit 0 row-mode product, bit 2 not every module has parity or ECC width
    uint8_t moduleCount = 0;
    ModuleEntry* modules = nullptr;
};

struct MemoryLocationMap {
    BoardEntry boards[kMaxBoards] = {};
    ModuleEntry modules[kMaxModuleEntries] = {};
    uint8_t moduleCount = 0;
};
