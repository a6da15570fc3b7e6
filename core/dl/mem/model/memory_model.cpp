// Choosing the memory model: the two family tables, the generic values and
// the rules that correct the second-level cache size for what the chipset
// and the processor report.
#include "memory_model.h"

#include "machine_ids.h"
#include "memory_model_tables.h"

namespace memmodel {

namespace {

// Both lookups return this when no row fits. On success LookupMemoryModel returns the row's index
// and LookupCacheModel returns 0, so the two results are tested differently.
constexpr uint16_t kNoRow = 0xFFFF;
constexpr uint16_t kPciAddressPort = 0xCF8;
constexpr uint16_t kPciDataPort = 0xCFC;
constexpr uint32_t kDevice5Address = 0x80002800;  // bus 0, device 5, function 0, register 0
constexpr uint16_t kDevice5Id = 0x1000;

// A zero field in a row matches any value, and a row with four zeros matches every machine. As the
// lookups take the first match, specific rows must stand before general ones.
template <class Row>
bool RowMatches(const Row& row, const MemoryModelFields& f) {
    return (row.RawSystemId == 0 || row.RawSystemId == f.RawSystemId) &&
           (row.SystemId == 0 || row.SystemId == f.SystemId) && (row.EisaCpuId == 0 || row.EisaCpuId == f.EisaCpuId) &&
           (row.CpuType == 0 || row.CpuType == f.CpuType);
}

// Index 0 is the first-level data cache, 1 the second level and 2 the third. The attributes go
// too, so the level no longer counts as present.
void ClearLevel(MemoryModel& m, int i) {
    m.LevelSizeKB[i] = m.LevelLineBytes[i] = m.LevelWays[i] = m.LevelAttributes[i] = 0;
}

void SetLevel2(MemoryModel& m, uint16_t size, uint16_t line, uint16_t ways, uint16_t attributes) {
    m.LevelSizeKB[1] = size;
    m.LevelLineBytes[1] = line;
    m.LevelWays[1] = ways;
    m.LevelAttributes[1] = attributes;
}

}  // namespace

// Fills the model from the two tables and falls back to generic values when either has no row. The
// family lookup must run first, because the cache lookup reads the chipset flags it sets.
// genericUsed is set to true here but never to false, so the caller has to initialise it.
void MemoryModelControl::SelectMemoryModel(MemoryModel& model, bool& genericUsed) {
    ClearMemoryModel(model);
    if (LookupMemoryModel(model) == kNoRow) {
        reporter_.PostStatusTty(reporter_.LoadString(kTextGenericMemoryModel).c_str(), kMaskAll);
        SetGenericMemoryModel(model);
        genericUsed = true;
    }
    if (LookupCacheModel(model) != 0) {
        reporter_.PostStatusTty(reporter_.LoadString(kTextGenericCacheModel).c_str(), kMaskAll);
        // A missing cache row replaces the family row's chipset flags with generic ones as well,
        // unless the generic values are already in place.
        if (!genericUsed) {
            SetGenericMemoryModel(model);
            genericUsed = true;
        }
    }
    model.Generic = genericUsed;
}

void MemoryModelControl::ClearMemoryModel(MemoryModel& model) { model = MemoryModel{}; }

uint16_t MemoryModelControl::LookupMemoryModel(MemoryModel& model) {
    uint16_t found = kNoRow;
    // The table is ended by a row whose RawSystemId is kTableEnd; without that row the scan would
    // run past the array.
    for (uint16_t i = 0; kMemoryModelTable[i].RawSystemId != kTableEnd; ++i) {
        const MemoryModelRow& row = kMemoryModelTable[i];
        if (!RowMatches(row, f_)) continue;
        model.ChipsetFlags = row.ChipsetFlags;
        model.ChipsetFlags2 = row.ChipsetFlags2;
        model.CacheControl = row.CacheControl;
        found = i;
        break;
    }
    // The device-5 rule: a board with the maker's bridge at device 5 uses
    // the other cache-off command.
    if (model.ChipsetFlags & kChipDevice5) {
        hw_.OutLong(kPciAddressPort, kDevice5Address);
        const uint32_t id = hw_.InLong(kPciDataPort);
        // The configuration dword at register 0 holds the device id in its upper half and the
        // vendor id in its lower half, so one comparison checks both.
        if (id == (uint32_t(kDevice5Id) << 16 | kMakerPciVendorId)) {
            model.ChipsetFlags &= ~kChipDevice5;
            // Either flag lets LookupCacheModel apply the same second-level size rule, so the swap
            // does not lose it.
            model.ChipsetFlags |= kChipSizeS2;
        }
        // Writing 0 clears the enable bit of the address port, so later accesses to the data port
        // do not reach this device.
        hw_.OutLong(kPciAddressPort, 0);
    }
    return found;
}

// ChipsetFlags is overwritten, and ChipsetFlags2 is left as it was. CacheControl is replaced when
// PCI is available; otherwise the processor's bit is added to the value already there. Processor
// types in neither case list add nothing.
void MemoryModelControl::SetGenericMemoryModel(MemoryModel& model) {
    model.ChipsetFlags = f_.BiosSignatureKind ? kChipBoardPorts : 0;
    if (f_.PciAvailable) model.CacheControl = kCacheChipset;
    switch (f_.CpuType) {
    case 6: case 9: case 10: case 11: case 13: case 18: model.CacheControl |= kCacheCr0; break;
    case 7: case 8: case 12: model.CacheControl |= kCachePort301; break;
    default: break;
    }
}

// Copies the cache row, removes levels that a probe finds absent, then corrects the second-level
// size. The size rules run in order and later ones overwrite earlier ones, so moving a rule
// changes the result. Without a matching row the model is left untouched.
uint16_t MemoryModelControl::LookupCacheModel(MemoryModel& model) {
    const CacheModelRow* row = nullptr;
    for (uint16_t i = 0; kCacheModelTable[i].RawSystemId != kTableEnd; ++i)
        if (RowMatches(kCacheModelTable[i], f_)) {
            row = &kCacheModelTable[i];
            break;
        }
    if (!row) return kNoRow;

    model.CodeCacheSizeKB = row->Entries[0].SizeKB;
    model.CodeCacheLineBytes = row->Entries[0].LineBytes;
    model.CodeCacheWays = row->Entries[0].Ways;
    model.CodeCacheAttributes = row->Entries[0].Attributes;
    for (int i = 0; i < 3; ++i) {
        // Entry 0 of the row is the code cache, hence the shift by one: entries 1 to 3 become
        // levels 0 to 2.
        model.LevelSizeKB[i] = row->Entries[i + 1].SizeKB;
        model.LevelLineBytes[i] = row->Entries[i + 1].LineBytes;
        model.LevelWays[i] = row->Entries[i + 1].Ways;
        model.LevelAttributes[i] = row->Entries[i + 1].Attributes;
    }

    // Presence checks of each level.
    for (int i = 0; i < 3; ++i) {
        const uint16_t attributes = model.LevelAttributes[i];
        // The probes are chained through this flag: once one fails, the port accesses of the
        // remaining ones are skipped for this level.
        bool present = true;
        if (attributes & kCacheCheckC63) {
            // The zeros matter: without kChipBoardPorts nothing is read, the tested bit stays 0
            // and the level is removed.
            uint8_t bytes[4] = {};
            ReadBoardPortBytes(model, bytes, 4);
            if (!(bytes[3] & 0x04)) present = false;
        }
        if (present && (attributes & kCacheCheckC63Pair)) {
            uint8_t bytes[2] = {};
            ReadBoardPortBytes(model, bytes, 2);
            if ((bytes[0] & 0x03) != 0x01) present = false;
        }
        if (present && (attributes & kCacheCheckED)) {
            hw_.OutByte(0xFB, 0);
            // The index 19h has to be written to ECh before EDh is read. The level counts as
            // present when the low three bits are exactly 3.
            hw_.OutByte(0xEC, 0x19);
            const uint8_t v = hw_.InByte(0xED);
            hw_.OutByte(0xF9, 0);
            if ((v & 0x07) != 0x03) present = false;
        }
        if (!present) ClearLevel(model, i);
    }

    // Second-level size rules.
    if (model.ChipsetFlags & (kChipSizeS1a | kChipSizeS1b)) {
        if ((ChipsetPciReadByte(0, 0, 0x52, model) & 0xC0) == 0xC0) model.LevelSizeKB[1] = 512;
    }
    if (model.ChipsetFlags & (kChipSizeS2 | kChipDevice5 | kChipRegister40)) {
        const bool reg40 = (model.ChipsetFlags & kChipRegister40) != 0;
        // This clears the level first, so the size test below finds 0 and leaves a disabled cache
        // alone.
        if (reg40 && (ChipsetPciReadByte(0, 0, 0x40, model) & 0x80)) ClearLevel(model, 1);
        if (model.LevelSizeKB[1]) {
            const uint8_t v = ChipsetPciReadByte(0, 0, 0x52, model);
            // CPUID is executed for these three processor types alone, thanks to the short
            // circuit.
            const bool family5 = (f_.CpuType == 13 || f_.CpuType == 16 || f_.CpuType == 18) && CpuidFamily(hw_) == 5;
            model.LevelWays[1] = (v & 0x0C) ? 2 : 1;
            // Bit 4 selects the line size and the larger pair of sizes. A value of 14h on a family
            // 5 processor gives 2 ways, 64-byte lines and 512 KB; with kChipRegister40 the line is
            // halved to 32.
            if (v & 0x10) {
                model.LevelLineBytes[1] = 64;
                model.LevelSizeKB[1] = family5 ? 512 : 256;
            } else {
                model.LevelLineBytes[1] = 32;
                model.LevelSizeKB[1] = family5 ? 256 : 128;
            }
            if (reg40) model.LevelLineBytes[1] /= 2;
        }
    }
    if (f_.CpuType == 18) {
        uint32_t r[4];
        hw_.Cpuid(2, 0, r);
        // The whole registers are compared, so a different set of descriptors leaves the size from
        // the earlier rules. The low byte of EDX is the second-level descriptor: 40h means none,
        // 42h means 256 KB.
        if (r[0] == 0x03020101) {
            switch (r[3]) {
            case 0x06040A40: ClearLevel(model, 1); break;
            case 0x06040A42: model.LevelSizeKB[1] = 256; break;
            case 0x06040A43: model.LevelSizeKB[1] = 512; break;
            case 0x06040A45: case 0x06040A49: model.LevelSizeKB[1] = 1024; break;
            default: break;
            }
        }
    }
    if (model.ChipsetFlags & kChipSizeS3) {
        // Port 22h takes the register index and port 24h returns its value, so each index must be
        // written directly before its read.
        hw_.OutByte(0x22, 0x0F);
        const uint8_t a = hw_.InByte(0x24);
        hw_.OutByte(0x22, 0x02);
        const unsigned b = (hw_.InByte(0x24) >> 6) & 3;
        // With bit 0 clear, b from 0 to 3 gives 64, 128, 256 or 512 KB. With it set, 0 and 1 give
        // 1024 and 2048 KB, and 2 and 3 mean no second level.
        if (!(a & 1)) model.LevelSizeKB[1] = static_cast<uint16_t>(64u << b);
        else if (b >= 2) ClearLevel(model, 1);
        else model.LevelSizeKB[1] = static_cast<uint16_t>(1024u << b);
    }
    if (model.ChipsetFlags2 & (kChip2Cr0Cache | kChip2ErrorKindE)) {
        // Bits 6-7 decide the whole level: 40h is 256 KB, 80h is 512 KB, and both clear or both
        // set remove it.
        const uint32_t v = ChipsetPciReadLong(0, 0, 0x52, model) & 0xC0;
        if (v == 0x40) SetLevel2(model, 256, 64, 2, kCachePresent);
        else if (v == 0x80) SetLevel2(model, 512, 64, 2, kCachePresent);
        else ClearLevel(model, 1);
    }
    if (f_.SystemId == kSystem692 && f_.L2CacheInstalled) SetLevel2(model, 256, 32, 2, kCachePresent);
    return 0;
}

// Leaves the buffer untouched when the board has no such ports, so callers must zero it
// beforehand. The bytes come from repeated reads of one port, which is why the fourth needs all
// four reads.
void MemoryModelControl::ReadBoardPortBytes(const MemoryModel& model, uint8_t* bytes, uint16_t count) {
    if (!(model.ChipsetFlags & kChipBoardPorts)) return;
    hw_.OutByte(0xC64, static_cast<uint8_t>(hw_.InByte(0xC64) | 0x01));
    for (uint16_t i = 0; i < count; ++i) bytes[i] = hw_.InByte(0xC63);
}

// --- the processor's own caches -----------------------------------------------

uint32_t CpuidFamily(ModelHardware& hw) {
    uint32_t r[4];
    hw.Cpuid(1, 0, r);
    // Takes the base family from bits 8-11 without adding the extended family: 0543h gives 5.
    return (r[0] >> 8) & 0x0F;
}

namespace {

struct Descriptor {
    uint8_t code;
    int level;  // -1 code cache, 0 data, 1 second, 2 third
    uint16_t sizeKB, line, ways;
};

// Cache descriptors of CPUID function 2 (TLB and prefetch descriptors are
// not caches and are skipped).
constexpr Descriptor kDescriptors[] = {
    {0x06, -1, 8, 32, 4},    {0x08, -1, 16, 32, 4},   {0x09, -1, 32, 64, 4},   {0x0A, 0, 8, 32, 2},
    {0x0C, 0, 16, 32, 4},    {0x0D, 0, 16, 64, 4},    {0x0E, 0, 24, 64, 6},    {0x1D, 1, 128, 64, 2},
    {0x21, 1, 256, 64, 8},   {0x22, 2, 512, 64, 4},   {0x23, 2, 1024, 64, 8},  {0x24, 1, 1024, 64, 16},
    {0x25, 2, 2048, 64, 8},  {0x29, 2, 4096, 64, 8},  {0x2C, 0, 32, 64, 8},    {0x30, -1, 32, 64, 8},
    {0x41, 1, 128, 32, 4},   {0x42, 1, 256, 32, 4},   {0x43, 1, 512, 32, 4},   {0x44, 1, 1024, 32, 4},
    {0x45, 1, 2048, 32, 4},  {0x46, 2, 4096, 64, 4},  {0x47, 2, 8192, 64, 8},  {0x48, 1, 3072, 64, 12},
    {0x4A, 2, 6144, 64, 12}, {0x4B, 2, 8192, 64, 16}, {0x4C, 2, 12288, 64, 12}, {0x4D, 2, 16384, 64, 16},
    {0x4E, 1, 6144, 64, 24}, {0x60, 0, 16, 64, 8},    {0x66, 0, 8, 64, 4},     {0x67, 0, 16, 64, 4},
    {0x68, 0, 32, 64, 4},    {0x78, 1, 1024, 64, 4},  {0x79, 1, 128, 64, 8},   {0x7A, 1, 256, 64, 8},
    {0x7B, 1, 512, 64, 8},   {0x7C, 1, 1024, 64, 8},  {0x7D, 1, 2048, 64, 8},  {0x7F, 1, 512, 64, 2},
    {0x80, 1, 512, 64, 8},   {0x82, 1, 256, 32, 8},   {0x83, 1, 512, 32, 8},   {0x84, 1, 1024, 32, 8},
    {0x85, 1, 2048, 32, 8},  {0x86, 1, 512, 64, 4},   {0x87, 1, 1024, 64, 8},  {0xD0, 2, 512, 64, 4},
    {0xD1, 2, 1024, 64, 4},  {0xD2, 2, 2048, 64, 4},  {0xD6, 2, 1024, 64, 8},  {0xD7, 2, 2048, 64, 8},
    {0xD8, 2, 4096, 64, 8},  {0xDC, 2, 1536, 64, 12}, {0xDD, 2, 3072, 64, 12}, {0xDE, 2, 6144, 64, 12},
    {0xE2, 2, 2048, 64, 16}, {0xE3, 2, 4096, 64, 16}, {0xE4, 2, 8192, 64, 16}, {0xEA, 2, 12288, 64, 24},
    {0xEB, 2, 18432, 64, 24}, {0xEC, 2, 24576, 64, 24},
};

// Not a cache in itself: this code says that the sizes must be taken from CPUID function 4.
constexpr uint8_t kUseFunction4 = 0xFF;

// Writes one cache into the model and marks it present. Values above 65535 are clipped rather than
// wrapped, and levels past the third are ignored.
void Store(MemoryModel& m, int level, uint32_t sizeKB, uint32_t line, uint32_t ways) {
    const auto clip = [](uint32_t v) { return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v); };
    if (level < 0) {
        m.CodeCacheSizeKB = clip(sizeKB);
        m.CodeCacheLineBytes = clip(line);
        m.CodeCacheWays = clip(ways);
        m.CodeCacheAttributes = kCachePresent;
    } else if (level < 3) {
        m.LevelSizeKB[level] = clip(sizeKB);
        m.LevelLineBytes[level] = clip(line);
        m.LevelWays[level] = clip(ways);
        m.LevelAttributes[level] = kCachePresent;
    }
}

// Reads the descriptor bytes of all four registers. In 06040A42h, 42h is a 256 KB second level,
// 0Ah an 8 KB data cache and 06h an 8 KB code cache, while 04h is not in the table and is skipped.
// If two descriptors name the same level, the later one stays.
bool FromDescriptors(ModelHardware& hw, MemoryModel& m, bool* deferred) {
    uint32_t r[4];
    hw.Cpuid(2, 0, r);
    bool any = false;
    for (int reg = 0; reg < 4; ++reg) {
        if (r[reg] & 0x80000000u) continue;  // no valid descriptors in this register
        for (int byte = 0; byte < 4; ++byte) {
            if (reg == 0 && byte == 0) continue;  // the call count
            const uint8_t code = static_cast<uint8_t>(r[reg] >> (8 * byte));
            if (code == kUseFunction4) *deferred = true;
            for (const Descriptor& d : kDescriptors)
                if (d.code == code) {
                    Store(m, d.level, d.sizeKB, d.line, d.ways);
                    any = true;
                }
        }
    }
    return any;
}

bool FromFunction4(ModelHardware& hw, MemoryModel& m) {
    bool any = false;
    // The list normally ends at type 0; the limit of 16 keeps the loop finite if that entry does
    // not come.
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t r[4];
        hw.Cpuid(4, i, r);
        const uint32_t type = r[0] & 0x1F;  // 1 data, 2 code, 3 unified
        if (type == 0) break;
        const uint32_t level = (r[0] >> 5) & 7;
        // The fields hold the value minus one. EBX 01C0003Fh means 8 ways, 1 partition and 64-byte
        // lines; with ECX 63, that is 64 sets, the size is 32768 bytes or 32 KB.
        const uint32_t line = (r[1] & 0xFFF) + 1, parts = ((r[1] >> 12) & 0x3FF) + 1, ways = ((r[1] >> 22) & 0x3FF) + 1;
        // Multiplied in 64 bits, because the product of the fields can exceed 32.
        const uint64_t bytes = uint64_t(ways) * parts * line * (uint64_t(r[2]) + 1);
        const int slot = type == 2 ? -1 : static_cast<int>(level) - 1;
        // A unified first level serves code and data, so it is recorded in both places; the call
        // below stores the data side.
        if (level == 1 && type == 3) Store(m, -1, uint32_t(bytes >> 10), line, ways);
        Store(m, slot, uint32_t(bytes >> 10), line, ways);
        any = true;
    }
    return any;
}

// Associativity codes of function 80000006h's second- and third-level fields.
uint32_t ExtendedWays(uint32_t code) {
    // Code 15 means fully associative and is given as FFFFh. The mask is needed because callers
    // shift the register without removing the size bits above the code.
    static constexpr uint16_t kWays[16] = {0, 1, 2, 3, 4, 6, 8, 0, 16, 0, 32, 48, 64, 96, 128, 0xFFFF};
    return kWays[code & 0x0F];
}

bool FromExtended(ModelHardware& hw, MemoryModel& m) {
    uint32_t r[4];
    hw.Cpuid(0x80000000u, 0, r);
    // Function 80000000h returns the highest extended function; below 80000006h nothing is read
    // and the model stays as it is.
    if (r[0] < 0x80000006u) return false;
    bool any = false;
    hw.Cpuid(0x80000005u, 0, r);
    if (r[2] >> 24) {  // first-level data: ECX
        // Size in KB in bits 24-31, ways in 16-23, line size in 0-7: 40020140h is 64 KB, 2 ways,
        // 64-byte lines.
        Store(m, 0, r[2] >> 24, r[2] & 0xFF, (r[2] >> 16) & 0xFF);
        any = true;
    }
    if (r[3] >> 24) {  // first-level code: EDX
        Store(m, -1, r[3] >> 24, r[3] & 0xFF, (r[3] >> 16) & 0xFF);
        any = true;
    }
    hw.Cpuid(0x80000006u, 0, r);
    if (r[2] >> 16) {
        Store(m, 1, r[2] >> 16, r[2] & 0xFF, ExtendedWays(r[2] >> 12));
        any = true;
    }
    if (r[3] >> 18) {  // in units of 512 KB
        // A field of 4 is therefore 2048 KB.
        Store(m, 2, (r[3] >> 18) * 512, r[3] & 0xFF, ExtendedWays(r[3] >> 12));
        any = true;
    }
    return any;
}

}  // namespace

// Tries function 2, then function 4 when descriptor FFh asked for it or nothing was found, and the
// extended functions last. Function 4 overwrites levels already stored by function 2. The model is
// not cleared first, so a level that is not reported keeps its earlier values.
bool ReadProcessorCacheModel(ModelHardware& hw, MemoryModel& model) {
    uint32_t r[4];
    hw.Cpuid(0, 0, r);
    const uint32_t maxLeaf = r[0];
    bool deferred = false;
    bool any = maxLeaf >= 2 && FromDescriptors(hw, model, &deferred);
    if ((deferred || !any) && maxLeaf >= 4) any = FromFunction4(hw, model) || any;
    if (!any) any = FromExtended(hw, model);
    return any;
}

}  // namespace memmodel
