// Built-in tables of the maker's systems: product settings of the
// identification. Rows hold four 16-bit system ids and a value; a row whose
// first id is 0 is skipped, the row whose first id is 0xFFFF ends a table.
#pragma once
#include <cstdint>

struct SystemValueRow {
    uint16_t ids[4];
    uint16_t value;
};

// The value of the first row that lists `raw`; 0 when none does.
inline uint16_t LookupSystemValue(const SystemValueRow* rows, uint16_t raw) {
    for (const SystemValueRow* r = rows; r->ids[0] != 0xFFFF; ++r) {
        if (r->ids[0] == 0) continue;
        for (uint16_t id : r->ids)
            if (id != 0 && id == raw) return r->value;
    }
    return 0;
}

// SystemId aliases for systems with a BIOS signature, and for the others.
inline constexpr SystemValueRow kSignatureAliasRows[] = {
    {{0x0550, 0x054C, 0x0554, 0x055C}, 0x0550},
    {{0x0558, 0x0560}, 0x0550},
    {{0x1609, 0x1608}, 0x1609},
    {{0x0679, 0x0680}, 0x0679},
    {{0x0692, 0x0690}, 0x0692},
    {{0xFFFF}, 0},
};
inline constexpr SystemValueRow kPlainAliasRows[] = {
    {{0x1609, 0x1608}, 0x1609},
    {{0xFFFF}, 0},
};
inline constexpr SystemValueRow kProductTypeRows[] = {
    {{0x0550, 0x0554}, 0x71},
    {{0x1609}, 0x76},
    {{0xFFFF}, 0},
};
// Systems whose processor table lists the processors in reverse order, and
// those whose table entries carry socket numbers (value 1: listed).
inline constexpr SystemValueRow kReversedOrderRows[] = {
    {{0x0679, 0x0692}, 1},
    {{0xFFFF}, 0},
};
inline constexpr SystemValueRow kSocketNumberRows[] = {
    {{0x1609}, 1},
    {{0xFFFF}, 0},
};
// The system whose SMBIOS product string is not used as the product name.
inline constexpr uint16_t kSmbiosProductExcludedId = 0x0692;
inline constexpr const char* kServerLineProductName = "Vastel ProSignia Server";

// Product names by ProdType - 0x56, for ProdType 0x56 to 0x8F.
inline constexpr const char* kProductNames[58] = {
    "Vastel ProSignia 56", "Vastel ProSignia 57", "Vastel ProSignia 58", "Vastel ProSignia 59",
    "Vastel ProSignia 5A", "Vastel ProSignia 5B", "Vastel ProSignia 5C", "Vastel ProSignia 5D",
    "Vastel ProSignia 5E", "Vastel ProSignia 5F", "Vastel ProSignia 60", "Vastel ProSignia 61",
    "Vastel ProSignia 62", "Vastel ProSignia 63", "Vastel ProSignia 64", "Vastel ProSignia 65",
    "Vastel ProSignia 66", "Vastel ProSignia 67", "Vastel ProSignia 68", "Vastel ProSignia 69",
    "Vastel ProSignia 6A", "Vastel ProSignia 6B", "Vastel ProSignia 6C", "Vastel ProSignia 6D",
    "Vastel ProSignia 6E", "Vastel ProSignia 6F", "Vastel ProSignia 70", "Vastel ProSignia 71",
    "Vastel ProSignia 72", "Vastel ProSignia 73", "Vastel ProSignia 74", "Vastel ProSignia 75",
    "Vastel ProSignia 76", "Vastel ProSignia 77", "Vastel ProSignia 78", "Vastel ProSignia 79",
    "Vastel ProSignia 7A", "Vastel ProSignia 7B", "Vastel ProSignia 7C", "Vastel ProSignia 7D",
    "Vastel ProSignia 7E", "Vastel ProSignia 7F", "Vastel ProSignia 80", "Vastel ProSignia 81",
    "Vastel ProSignia 82", "Vastel ProSignia 83", "Vastel ProSignia 84", "Vastel ProSignia 85",
    "Vastel ProSignia 86", "Vastel ProSignia 87", "Vastel ProSignia 88", "Vastel ProSignia 89",
    "Vastel ProSignia 8A", "Vastel ProSignia 8B", "Vastel ProSignia 8C", "Vastel ProSignia 8D",
    "Vastel ProSignia 8E", "Vastel ProSignia 8F",
};

// Family names of the processor table's type codes 0-10 (11: any above),
// and the CpuType each sets (0: none).
inline constexpr const char* kSitFamilyNames[12] = {
    "386", "486", "Pentium(R)", "Pentium Pro(R)", "Pentium II(R)", "Pentium II Xeon(R)", "Pentium II(R)",
    "Pentium III(R)", "Pentium III Xeon(R)", "Pentium III(R)", "Pentium III Xeon(R)", "Pentium(R)",
};
inline constexpr uint32_t kSitFamilyCpuTypes[12] = {0, 0, 0, 0, 22, 24, 24, 27, 28, 27, 28, 0};
