// System queries: the board id (with its search of the ROM areas), the ROM
// date and product id, raw EISA configuration, and the named variables the
// system keeps in its EISA NVRAM.
#include <cstring>

#include "kcxhal95.h"
#include "slots.h"

namespace krab {
namespace {

struct RomRange {
    uint32_t start;
    uint32_t positions;
};
constexpr RomRange kRomRanges[] = {{0xC8000, 0x27FFF}, {0xF0000, 0xFFFF}};

int32_t read_variable(const char* name, void* buffer, uint32_t size) {
    return buffer && Int15_GetBinaryEV(name, buffer, size) == 0 ? 1 : 0;
}

// The ROM signature '$' and the maker's id, high byte first; the id is the
// 32-bit value that starts after the '$'.
bool rom_search(uint32_t* value) {
    const uint8_t signature[3] = {'$', uint8_t(kMakerVendorId >> 8), uint8_t(kMakerVendorId)};
    for (const RomRange& r : kRomRanges) {
        for (uint32_t at = r.start; at < r.start + r.positions; ++at) {
            uint32_t word = 0;
            if (readPhysMemDword(&word, at) != 1) continue;
            uint8_t bytes[4];
            std::memcpy(bytes, &word, 4);
            if (std::memcmp(bytes, signature, 3) != 0) continue;
            return readPhysMemDword(value, at + 1) == 1;
        }
    }
    return false;
}

}  // namespace

namespace slots {

int32_t GetHbtdrvVariable(int32_t, void* b) { return read_variable("VNHBTDRV", b, 20); }
int32_t SetHbtdrvVariable(int32_t, void* b) {
    if (!b || !writes_reach_machine()) return 0;
    return Int15_SetBinaryEV("VNHBTDRV", b, 20) == 0 ? 1 : 0;
}
int32_t GetHlnVariable(int32_t, void* b) { return read_variable("VNHLN", b, 10); }
int32_t GetHosVariable(int32_t, void* b) { return read_variable("VNHOS", b, 2); }
int32_t GetHfscVariable(int32_t, void* b) { return read_variable("VNHFSC", b, 8); }
int32_t GetHordVariable(int32_t, void* b) { return read_variable("VNHORD", b, 256); }

int32_t GetSystemBoardId(int32_t, uint32_t* value) {
    if (!value) return 0;
    const bool read = Int15_ReadPhysicalSlot(0, value) == 0;
    if ((*value >> 16) == kMakerVendorId) return read ? 1 : 0;
    return rom_search(value) ? 1 : 0;
}
int32_t GetSystemRomDate(int32_t, uint8_t* b) { return b ? Int15_GetSystemROMDate(b) : 0xFF; }
int32_t GetSystemProductId(int32_t, uint8_t* b) { return b ? Int15_GetSystemProductId(b) : 0xFF; }

int32_t ReadEisaSlotConfiguration(int32_t slot, uint8_t* b) {
    if (!isEISABIOSPresent()) return 1;
    return Int15_ReadSlotConfiguration(uint8_t(slot), b);
}
int32_t ReadEisaFunctionConfiguration(int32_t slot, int32_t function, uint8_t* b) {
    if (!isEISABIOSPresent()) return 1;
    return Int15_ReadFunctionConfiguration(uint8_t(slot), uint8_t(function), b);
}
int32_t ReadEisaPhysicalSlot(int32_t slot, uint32_t* value) {
    if (!isEISABIOSPresent()) return 1;
    return Int15_ReadPhysicalSlot(uint8_t(slot), value);
}

}  // namespace slots
}  // namespace krab
