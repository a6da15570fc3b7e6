// The memory location map: boards and the memory modules on them, built by
// the memory inventory and copied by every memory test.
#pragma once
#include <cstdint>

inline constexpr int kMaxBoards = 8;
inline constexpr int kMaxModuleEntries = 128;

struct ModuleEntry {
    uint16_t flags = 0;   // high byte: location kind; low byte: record type
    uint8_t letter = 0;
    uint16_t number = 0;
    uint8_t prefix = 0;
    uint8_t slots[5] = {};
    uint16_t sizeMB = 0;
    uint16_t start = 0;   // 64 KB units
    uint16_t end = 0;     // start of the last MB, 64 KB units
    uint8_t firstRow = 0;
    uint8_t rowCount = 0;
    uint8_t slotCount = 0;
};

struct BoardEntry {
    uint16_t nameId = 0;
    ModuleEntry* boardModule = nullptr;
    uint16_t flags = 0;
    uint8_t moduleCount = 0;
    ModuleEntry* modules = nullptr;
};

struct MemoryLocationMap {
    BoardEntry boards[kMaxBoards] = {};
    ModuleEntry modules[kMaxModuleEntries] = {};
    uint8_t moduleCount = 0;
};
