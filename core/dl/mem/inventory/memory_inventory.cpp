/*
 * Builds the machine's memory inventory and reports it as inspect items and saved configuration
 * values. BuildMemoryInventory first fills a location map of boards and modules, from the SMBIOS
 * structures or else from the system information table. It then turns the map into text rows and
 * the rows into items, so these three passes must run in that order. The row pass walks the
 * firmware data a second time and pairs it with the map's modules by position alone, so both
 * passes must skip the same entries. AddWindowsMemoryItems stands apart and reports the figures of
 * the running system.
 */
#include "memory_inventory.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "dl_library.h"
#include "dl_text.h"
#include "platform/memory.h"
#include "zvx_util.h"

using dlfw::FormatArg;

namespace {

// Module strings.
constexpr uint32_t kStrSimmBank = 2032;
constexpr uint32_t kStrProcessorBoard = 2140;
constexpr uint32_t kStrExpansionBoard = 2141;
constexpr uint32_t kStrSystemBoard = 2142;
constexpr uint32_t kStrMegabytes = 2143;
constexpr uint32_t kStrTotalMemory = 2144;
constexpr uint32_t kStrBank = 2151;
constexpr uint32_t kStrHeader = 2157;
constexpr uint32_t kStrNotProgrammed = 2158;
constexpr uint32_t kStrSerialNumber = 2159;
constexpr uint32_t kStrModuleId = 2160;
constexpr uint32_t kStrYes = 2162;
constexpr uint32_t kStrNo = 2163;
constexpr uint32_t kStrEccQuestion = 2164;
constexpr uint32_t kStrNs = 2165;
constexpr uint32_t kStrSimmSlot = 2166;
constexpr uint32_t kStrDimmSlot = 2167;
constexpr uint32_t kStrMemorySlot = 2168;
constexpr uint32_t kStrWindowsMemory = 2169;
constexpr uint32_t kStrKbytes = 2170;
constexpr uint32_t kStrTotalPhysical = 2171;
constexpr uint32_t kStrFreePhysical = 2172;
constexpr uint32_t kStrTotalVirtual = 2173;
constexpr uint32_t kStrFreeVirtual = 2174;
constexpr uint32_t kStrUnknown = 2175;
constexpr uint32_t kStrMaxSpeed = 2177;
constexpr uint32_t kStrMismatch = 2182;
constexpr uint32_t kStrDualChannel = 2183;
constexpr uint32_t kStrRamTallyLocated = 2184;
constexpr uint32_t kStrRamTallyMissing = 2185;

// Memory kind codes 0-8 and their texts.
constexpr uint32_t kKindTextIds[] = {2145, 2146, 2147, 2148, 2149, 2150, 2176, 2181, 2212};
// Kind codes index kKindTextIds, so 7 selects string 2181. The value -1 is no index: the row loop
// uses it to pass over a source entry without using up a module.
constexpr int kKindNone = -1;
constexpr int kKindRambus = 4;
constexpr int kKindDram = 6;
constexpr int kKindDdr = 7;
constexpr int kKindDdr2 = 8;
// Equal to kKindRambus in value but separate in use: this one goes into the record's MemoryType
// field, the other selects a text.
constexpr uint8_t kRambusMark = 4;

// Inspect item masks.
constexpr uint32_t kMaskMemory = 0x40;
// Masks combine bits: 0x240 is the memory bit 0x40 plus 0x200, and 0x4000040 is the summary bit
// plus the memory bit.
constexpr uint32_t kMaskMemoryWindows = 0x240;
constexpr uint32_t kMaskSummary = 0x4000000;
constexpr uint32_t kMaskSummaryMemory = 0x4000040;

constexpr const char* kSectionMemory = "Memory";
constexpr const char* kSectionCard = "Memory Card";
constexpr const char* kSectionProtection = "Memory Protection";
constexpr const char* kManufacturerFile = ".\\MOD_MEM.INI";

// SMBIOS structures, their fields and the length a structure needs before
// the inventory uses it (the fields it reads must all be inside).
constexpr uint8_t kType5 = 5, kType6 = 6, kType16 = 16, kType17 = 17, kType208 = 208;
constexpr uint8_t kT5ErrorDetecting = 0x04, kT5SlotCount = 0x0E, kT5Length = 0x0F;
constexpr uint8_t kT6Socket = 0x04, kT6Speed = 0x06, kT6MemoryType = 0x07, kT6Installed = 0x09,
                  kT6Enabled = 0x0A, kT6Length = 0x0B;
constexpr uint8_t kT16Handle = 0x02, kT16Location = 0x04, kT16Use = 0x05, kT16Correction = 0x06,
                  kT16Devices = 0x0D, kT16Length = 0x0F;
// The speed word starts exactly where the required length ends. A structure of 0x15 bytes is
// therefore accepted, and its speed must be read through word_at, which gives 0 for it.
constexpr uint8_t kT17Array = 0x04, kT17TotalWidth = 0x08, kT17DataWidth = 0x0A, kT17Size = 0x0C,
                  kT17FormFactor = 0x0E, kT17Locator = 0x10, kT17MemoryType = 0x12, kT17TypeDetail = 0x13,
                  kT17Length = 0x15, kT17Speed = 0x15;
constexpr uint8_t kT208DualChannel = 0x04;
constexpr uint8_t kUseSystemMemory = 0x03;
constexpr uint8_t kLocationSystemBoard = 0x03;
constexpr uint8_t kFormDimm = 0x09;
constexpr uint8_t kFormSodimm = 0x0D;
constexpr uint8_t kMemoryTypeDdr = 0x12, kMemoryTypeDdr2 = 0x13;

// System information table records.
constexpr uint8_t kSit8 = 8, kSit12 = 12, kSit129 = 129, kSitSecond129 = 255;
// Entries start at offset 3, behind the type, the length and the entry count.
constexpr size_t kSitType8Entry = 4, kSitType129Entry = 9, kSitEntriesAt = 3;

bool in(uint32_t v, std::initializer_list<uint32_t> list) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Byte 1 of a structure is its length without the strings that follow it. With a length of 0x0F, a
// word at 0x0E is refused because it would need 0x10 bytes. A null structure has no fields.
bool has(const uint8_t* s, size_t offset, size_t width) { return s && size_t(s[1]) >= offset + width; }
uint8_t byte_at(const uint8_t* s, size_t offset) { return has(s, offset, 1) ? s[offset] : 0; }
uint16_t word_at(const uint8_t* s, size_t offset) {
    return has(s, offset, 2) ? static_cast<uint16_t>(s[offset] | s[offset + 1] << 8) : 0;
}
// Once this has passed, fields below the given length may be indexed directly; later fields still
// need byte_at or word_at.
bool usable(const uint8_t* s, uint8_t length) { return s && s[1] >= length; }

// A table record holds 2 + byte 1 bytes; entry i of its list, or null when
// the record ends first.
const uint8_t* sit_entry(const uint8_t* record, uint32_t i, size_t entrySize) {
    if (!record) return nullptr;
    // With byte 1 equal to 9 the record holds 11 bytes. Four-byte entries at 3 and 7 fit, the
    // second ending exactly at 11, and index 2 yields null.
    const size_t at = kSitEntriesAt + i * entrySize;
    return at + entrySize <= size_t(2) + record[1] ? record + at : nullptr;
}
// Gives 0 for a null record and for an offset past the record's end, so callers can read optional
// bytes without a check of their own.
uint8_t sit_byte(const uint8_t* record, size_t offset) {
    return record && offset < size_t(2) + record[1] ? record[offset] : 0;
}

// Memory sizes in the map are 16-bit megabyte counts.
uint16_t mb16(uint32_t mb) { return static_cast<uint16_t>(std::min<uint32_t>(mb, 0xFFFF)); }

// Type 17 Size: FFFFh unknown, bit 15 set a count in KB.
uint32_t type17_size_mb(uint16_t size) {
    // This test has to come first, because FFFFh also has bit 15 set and would otherwise turn into
    // 32767 / 1024 = 31 MB.
    if (size == 0xFFFF) return 0;
    // The division rounds down, so 8200h (512 KB) counts as 0 MB and the device is then handled
    // like an empty slot.
    if (size & 0x8000) return (size & 0x7FFFu) / 1024;
    return size;
}

// Type 6 Installed/Enabled Size: 2^c MB; 0, 7Dh-7Fh and codes too large for
// a 16-bit count give 0.
uint32_t type6_size_mb(const uint8_t* s) {
    // Bit 7 is not part of the exponent: 05h and 85h both mean 2^5 = 32 MB. Code 7Dh defers to the
    // Enabled Size, which must pass the same range check below.
    uint8_t code = s[kT6Installed] & 0x7F;
    if (code == 0x7D) code = s[kT6Enabled] & 0x7F;
    // Exponent 15 gives 32768 MB, the largest power of two that a 16-bit megabyte count can hold.
    if (code == 0 || code > 15) return 0;
    return 1u << code;
}

template <size_t N> void fmt(char (&buffer)[N], const char* format, std::initializer_list<FormatArg> args) {
    dlfw::format_text(buffer, N, format, args);
}

// "Total Memory" and its figure as one text. The figure is padded to four
// places, which a total of 1,000 MB or more fills: a blank then keeps the two
// apart.
template <size_t N> void label_and_figure(char (&buffer)[N], const char* label, const char* figure) {
    // No extra blank is added when the figure brings its own padding or when one of the two texts
    // is empty.
    const bool apart = figure[0] == ' ' || figure[0] == '\0' || label[0] == '\0';
    fmt(buffer, apart ? "%s%s" : "%s %s", {label, figure});
}

}  // namespace

// fields_ points at the scratch member from the start, so it has a valid target before the first
// BuildMemoryInventory. The library and both sources are kept as references and must outlive this
// object.
MemoryInventory::MemoryInventory(DiagnosticLibrary& library, MemorySources& sources, MemoryStatusSource& status)
    : library_(library), sources_(sources), status_(status), fields_(&scratch_) {}

void MemoryInventory::Text(uint32_t id, char* buffer, size_t size) const {
    // Emptied first, so that id 0 yields an empty text. Callers rely on this for a memory kind
    // without a name. The size must be at least 1.
    buffer[0] = 0;
    if (id) library_.LoadModuleString(id, buffer, static_cast<uint32_t>(size));
}

void MemoryInventory::SaveCfg(const char* section, const char* key, const char* value) {
    SaveCfgVerificationItemEx(section, key, value);
}

void MemoryInventory::AddRow(const char* label, const char* value, uint8_t memoryArray) {
    // The texts are copied into the row, so callers may reuse their buffers at once. memoryArray
    // counts from 0 and ends up in the item keys that RowsToItems builds.
    InventoryRow row;
    dlfw::copy_text(row.label, sizeof row.label, label);
    dlfw::copy_text(row.value, sizeof row.value, value);
    row.memoryArray = memoryArray;
    rows_.push_back(row);
}

// --- the map -----------------------------------------------------------------

void MemoryInventory::BuildMemoryInventory(const MachineIdentity& identity, MemoryInfoFields& fields) {
    id_ = identity;
    // The passes write their results straight into the caller's struct, and fields_ still points
    // there after the return.
    fields_ = &fields;
    // Leftovers of an earlier run would be counted again, so arrays, counts and density entries
    // are reset before anything is read.
    for (auto& a : arrays_) a = SmbiosMemoryArray{};
    arrayCount_ = 0;
    deviceSum_ = 0;
    matchedDevices_ = 0;
    for (auto& e : ddrDensity_) e = DdrDensityEntry{};
    tableEntriesPerModule_ = 1;
    sit6_ = plat::from_low_addr<const uint8_t>(identity.SitType6);
    sit8_ = sources_.SitRecord(kSit8);
    sit129_ = sources_.SitRecord(kSit129);
    sit255_ = nullptr;
    if (sit129_) {
        fields.SitType129Present = 1;
        sit255_ = sources_.SitRecord(kSitSecond129);
        // Asking for the second record can return the first again. Kept as it is, its entries
        // would be read twice as if they were further modules.
        if (sit255_ == sit129_) sit255_ = nullptr;  // no second record
    }
    sit12_ = sources_.SitRecord(kSit12);
    // The output fields hold 32-bit low-arena addresses rather than pointers, so each record is
    // converted on the way out.
    fields.SitType8 = plat::low_addr(sit8_);
    fields.SitType129 = plat::low_addr(sit129_);
    fields.SitType255 = plat::low_addr(sit255_);
    fields.SitType12 = plat::low_addr(sit12_);

    BuildLocationMap();
    BuildInventoryRows();
    RowsToItems();
}

// Chooses the source of the map. SMBIOS is tried first, and the system information table is used
// when that gave 0 MB. Machines with a BIOS signature need a type 8 or type 129 record for the
// second attempt. Machines without one may also qualify through the lists of product, system and
// raw ids.
void MemoryInventory::BuildLocationMap() {
    const bool signature = id_.BiosSignatureKind != 0;
    const uint16_t raw = id_.RawSystemId;
    if (signature) {
        // Must precede everything else here, since it wipes the map and layoutResult_. The board
        // flag set below would be lost if it came later.
        ClearLocationMap(640);
        if (id_.ProdType < 0x4D || id_.ProdType == 0x57) {
            map_.boards[0].flags = 1;
            fields_->RowMode = 1;
        }
        if (sources_.SmbiosVersion()) layoutResult_ = MapFromSmbios();
        if (layoutResult_ == 0 && (sit8_ || sit129_)) layoutResult_ = MapFromSystemTable();
        ReadTagRamItems();
        return;
    }
    fields_->LowMemoryBound = ClearLocationMap(640);
    if (sources_.SmbiosVersion()) layoutResult_ = MapFromSmbios();
    // layoutResult_ is the number of megabytes mapped, so any non-zero value means that SMBIOS
    // described the memory and the table is left alone.
    if (layoutResult_ != 0) return;
    if (in(id_.ProdType, {0x5B, 0x53, 0x52, 0x69, 0x5C}) ||
        in(id_.SystemId, {0x304, 0x2F0, 0x2EC, 0x2E0, 0x2BC, 0x334, 0x340, 0x320, 0x35C, 0x444}) ||
        in(raw, {0x400, 0x354, 0x388, 0x364, 0x368, 0x38C, 0x3D8, 0x36C, 0x370, 0x374, 0x3BC, 0x3C0, 0x3F8, 0x3F0,
                 0x410, 0x428, 0x424, 0x390}) ||
        sit8_ || sit129_)
        layoutResult_ = MapFromSystemTable();
}

// Resets the map in every case, and just the returned bound depends on the signature: 0 with one,
// otherwise a code chosen by the conventional memory size. The 640 KB passed by BuildLocationMap
// gives FAh.
uint16_t MemoryInventory::ClearLocationMap(uint32_t conventionalKB) {
    layoutResult_ = 0;
    map_ = MemoryLocationMap{};
    if (id_.BiosSignatureKind != 0) return 0;
    if (conventionalKB == 256) return 0xF4;
    if (conventionalKB == 512) return 0xF8;
    return 0xFA;
}

void MemoryInventory::SetBoardName(BoardEntry& board, uint16_t id) { board.nameId = id; }

ModuleEntry* MemoryInventory::AddModuleEntry(uint16_t value, uint8_t slotCount, uint8_t firstRow, uint16_t size,
                                             uint8_t rowCount) {
    // The map has a fixed number of entries and hands them out in sequence. When it is full the
    // caller gets null and must go on without the module. Returned pointers lead into map_ and
    // lose their meaning at the next ClearLocationMap.
    if (map_.moduleCount >= kMaxModuleEntries) return nullptr;
    ModuleEntry& m = map_.modules[map_.moduleCount++];
    m = ModuleEntry{};
    // The value packs two fields: 0x0102 gives letter 2 and number 1.
    m.letter = static_cast<uint8_t>(value);
    m.number = static_cast<uint16_t>(value >> 8);
    m.slotCount = slotCount;
    m.firstRow = firstRow;
    m.sizeMB = size;
    m.rowCount = rowCount;
    return &m;
}

namespace {
void link_module(BoardEntry& board, ModuleEntry* m) {
    // A board keeps just its first module and a count, and readers index from there. Its modules
    // must therefore be neighbours in the map, with no other entry added between them.
    if (!board.modules) board.modules = m;
    ++board.moduleCount;
}
}  // namespace

// Adds a module that stands for several sockets. The flags hold just the bank mark at this point,
// and the caller adds the kind that decides how the row is labelled.
ModuleEntry* MemoryInventory::AddBankModule(BoardEntry& board, uint16_t value, uint8_t slotCount, uint8_t firstRow,
                                            uint16_t size, uint8_t rowCount) {
    ModuleEntry* m = AddModuleEntry(value, slotCount, firstRow, size, rowCount);
    if (!m) return nullptr;
    m->flags = kModuleBankRecord;
    link_module(board, m);
    return m;
}

ModuleEntry* MemoryInventory::AddSlotModule(BoardEntry& board, char letter, uint16_t number) {
    ModuleEntry* m = AddModuleEntry(0, 0, 0, 0, 0);
    if (!m) return nullptr;
    // On this system, sockets from number 3 on are counted anew: 3 becomes 1 and 4 becomes 2. The
    // row pass matches this by switching its slot label after the first two entries.
    if (id_.SystemId == 0x474 && number > 2) number = static_cast<uint16_t>(number - 2);
    m->flags = kModuleSocket;
    m->letter = static_cast<uint8_t>(letter);
    m->number = number;
    m->prefix = static_cast<uint8_t>(number >> 8);
    link_module(board, m);
    return m;
}

// Records memory soldered to the board. The entry hangs on boardModule and is not linked into the
// slot list, so slots should be added first to keep them contiguous. The value 0xFFFF fills both
// letter and number with FFh.
ModuleEntry* MemoryInventory::AddBoardMemory(BoardEntry& board, uint16_t size, uint32_t& runningTotal) {
    ModuleEntry* m = AddModuleEntry(0xFFFF, 0, 0, size, 0);
    if (!m) return nullptr;
    m->flags = kModuleBoardMemory;
    board.boardModule = m;
    AssignRange(size, *m, runningTotal);
    return m;
}

// Gives the module the next stretch of memory and advances the total. Addresses are in units of 64
// KB, 16 to the megabyte, cut to 16 bits, and end names the start of the last megabyte. Two
// modules of 64 MB get 0 to 1008 and 1024 to 2032. While the total is still 0, end keeps its 0.
void MemoryInventory::AssignRange(uint16_t size, ModuleEntry& module, uint32_t& runningTotal) {
    const uint32_t old = runningTotal;
    runningTotal += size;
    module.start = static_cast<uint16_t>(old * 16);
    if (runningTotal) module.end = static_cast<uint16_t>((runningTotal - 1) * 16);
}

bool MemoryInventory::IsSmbiosFamilyOnboard(const uint8_t* structure, uint8_t stringOffset) {
    // The field holds a string number, which SmbiosString resolves against the strings of the same
    // structure.
    const char* text = sources_.SmbiosString(structure, byte_at(structure, stringOffset));
    char upper[80];
    size_t n = 0;
    for (; text[n] && n + 1 < sizeof upper; ++n) {
        const char c = text[n];
        upper[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    upper[n] = 0;
    // An empty name counts as onboard as well. Both the map pass and the row pass decide through
    // this test, which keeps modules and rows in step.
    return n == 0 || std::strcmp(upper, "ONBOARD") == 0;
}

bool MemoryInventory::IsOnboardDevice(const uint8_t* type17) { return IsSmbiosFamilyOnboard(type17, kT17Locator); }
bool MemoryInventory::IsOnboardSocket(const uint8_t* type6) { return IsSmbiosFamilyOnboard(type6, kT6Socket); }

void MemoryInventory::DdrDensityProbe(int entry, uint8_t module) {
    DdrDensityEntry& e = ddrDensity_[entry];
    // Cleared before the read, so a module whose SPD data cannot be read, or gives a density of 0,
    // leaves no value for RowsToItems to print.
    e.valid = 0;
    e.densityMbit = 0;
    if (!sources_.ReadSpd(e.spd, module, 0, kSpdProbeLength)) return;
    e.densityMbit = DdrChipDensityMbit(e.spd, kSpdProbeLength);
    e.valid = e.densityMbit != 0;
}

// Maps the memory that SMBIOS describes onto the system board and returns the megabytes found. If
// system memory arrays (type 16) declare devices, the type 17 devices are used. Otherwise the type
// 6 sockets are used, as many as the type 5 controller names. A result of 0 sends BuildLocationMap
// to the table.
uint32_t MemoryInventory::MapFromSmbios() {
    if (!sources_.IsWindowsNt4()) ReadMemoryProtectionItems();
    BoardEntry& board = map_.boards[0];
    SetBoardName(board, kStrSystemBoard);
    fields_->MemoryKindFlag = 1;
    bool allSpeedsEqual = true, speedSeen = false, eccWidthOnAll = true, dimms = false;
    uint32_t commonSpeed = 0, boardTotal = 0, slotTotal = 0;
    uint16_t slotNumber = 1;
    char text[kRowTextSize], key[40], megabytes[kRowTextSize];
    Text(kStrMegabytes, megabytes, sizeof megabytes);
    // The first speed sets the standard and a later one that differs spoils it. If no speed is
    // ever seen, the common speed stays 0 and is saved as "0 MHz".
    auto speed_check = [&](uint32_t speed) {
        if (!speedSeen) {
            commonSpeed = speed;
            speedSeen = true;
        } else if (speed != commonSpeed) {
            allSpeedsEqual = false;
        }
    };

    for (auto& a : arrays_) a = SmbiosMemoryArray{};
    arrayCount_ = 0;
    deviceSum_ = 0;
    matchedDevices_ = 0;
    for (const uint8_t* s = sources_.FirstSmbios(kType16); s && arrayCount_ < kMaxMemoryArrays;
         s = sources_.NextSmbios(kType16, s)) {
        if (!usable(s, kT16Length) || s[kT16Use] != kUseSystemMemory) continue;
        arrays_[arrayCount_++].array = s;
        // This sum is what the arrays declare, while matchedDevices_ counts the type 17 structures
        // really found and stored. The mode is chosen by the first, and the number of rows follows
        // the second.
        deviceSum_ += word_at(s, kT16Devices);
    }
    const uint8_t* type5 = sources_.FirstSmbios(kType5);
    if (!usable(type5, kT5Length)) type5 = nullptr;
    const uint32_t slotCount = type5 && (arrayCount_ == 0 || deviceSum_ == 0) ? type5[kT5SlotCount] : 0;
    const bool deviceMode = arrayCount_ > 0 && deviceSum_ != 0;

    if (deviceMode) {
        for (const uint8_t* d = sources_.FirstSmbios(kType17); d; d = sources_.NextSmbios(kType17, d)) {
            if (!usable(d, kT17Length)) continue;
            const uint16_t handle = word_at(d, kT17Array);
            for (int a = 0; a < arrayCount_; ++a) {
                // A device names its array by handle. One whose array was not kept above, for
                // instance because it is not system memory, matches nothing and is dropped.
                if (word_at(arrays_[a].array, kT16Handle) != handle) continue;
                if (arrays_[a].deviceCount < kMaxArrayDevices) {
                    arrays_[a].devices[arrays_[a].deviceCount++] = d;
                    ++matchedDevices_;
                }
                break;
            }
        }
        for (int a = 0; a < arrayCount_; ++a) {
            for (int d = 0; d < arrays_[a].deviceCount; ++d) {
                const uint8_t* dev = arrays_[a].devices[d];
                const uint32_t size = type17_size_mb(word_at(dev, kT17Size));
                // Onboard memory is added up separately and gets neither a module nor a slot
                // number.
                if (IsOnboardDevice(dev)) {
                    boardTotal += size;
                    continue;
                }
                slotTotal += size;
                // Empty slots get a module too. The row pass steps one module per device, so
                // leaving them out would shift each later label to the wrong slot.
                if (ModuleEntry* m = AddSlotModule(board, ' ', slotNumber)) m->sizeMB = mb16(size);
                ++slotNumber;
                if (size == 0) continue;
                const uint8_t form = dev[kT17FormFactor];
                // Besides the two form factors, bit 7 of the type detail word (synchronous) also
                // counts as a sign of DIMMs.
                if (form == kFormDimm || form == kFormSodimm || (word_at(dev, kT17TypeDetail) & 0x80)) dimms = true;
                if (dev[kT17MemoryType] == kMemoryTypeDdr && d < kDdrDensityEntries)
                    DdrDensityProbe(d, static_cast<uint8_t>(d));
                // Extra check bits show as a total width above the data width, such as 72 against
                // 64. One populated device without them clears the property for the whole board.
                if (!(word_at(dev, kT17TotalWidth) > word_at(dev, kT17DataWidth))) eccWidthOnAll = false;
                uint8_t jedec[kSpdManufacturerLength];
                if (sources_.ReadSpd(jedec, static_cast<uint8_t>(d), kSpdManufacturer, sizeof jedec)) {
                    char unknown[kRowTextSize];
                    Text(kStrUnknown, unknown, sizeof unknown);
                    LookupJedecManufacturer(jedec, unknown, kManufacturerFile, text, sizeof text);
                    // Keys count arrays and devices from 1, so the first device of the first array
                    // is saved as Mem1DIMMManufacturer1.
                    fmt(key, "Mem%dDIMMManufacturer%d", {int32_t(a + 1), int32_t(d + 1)});
                    SaveCfg(kSectionMemory, key, text);
                }
                fmt(key, "Mem%dDIMMSize%d", {int32_t(a + 1), int32_t(d + 1)});
                fmt(text, "%d %s", {int32_t(size), megabytes});
                SaveCfg(kSectionMemory, key, text);
                const uint32_t speed = word_at(dev, kT17Speed);
                fmt(key, "Mem%dDIMMSpeed%d", {int32_t(a + 1), int32_t(d + 1)});
                fmt(text, "%d Mhz", {int32_t(speed)});
                SaveCfg(kSectionMemory, key, text);
                speed_check(speed);
            }
        }
    } else {
        uint32_t i = 0;
        // The number of slots comes from the type 5 structure, and without a usable one nothing is
        // read here. Structures that are too short are passed over and do not use up a slot.
        for (const uint8_t* s = sources_.FirstSmbios(kType6); s && i < slotCount; s = sources_.NextSmbios(kType6, s)) {
            if (!usable(s, kT6Length)) continue;
            const uint32_t size = type6_size_mb(s);
            const uint16_t memoryType = word_at(s, kT6MemoryType);
            if (IsOnboardSocket(s)) {
                boardTotal += size;
            } else {
                slotTotal += size;
                if (ModuleEntry* m = AddSlotModule(board, ' ', slotNumber)) m->sizeMB = mb16(size);
                ++slotNumber;
                if (size != 0) {
                    // In the type 6 memory type word, bit 8 marks a DIMM and bit 5 parity. Empty
                    // sockets are left out of both decisions.
                    if (memoryType & 0x100) dimms = true;
                    if (!(memoryType & 0x20)) eccWidthOnAll = false;
                }
            }
            fmt(key, "DIMMSize%d", {int32_t(i + 1)});
            fmt(text, "%d %s", {int32_t(size), megabytes});
            SaveCfg(kSectionMemory, key, text);
            const uint8_t currentSpeed = s[kT6Speed];
            // The field is a cycle time in nanoseconds: 10 gives 100 MHz and 60 gives 16. A zero
            // would divide by zero, so it is reported as speed 0.
            const uint32_t speed = currentSpeed ? 1000u / currentSpeed : 0;
            fmt(key, "DIMMSpeed%d", {int32_t(i + 1)});
            fmt(text, currentSpeed ? "%d MHz" : "%d Mhz", {int32_t(speed)});
            SaveCfg(kSectionMemory, key, text);
            speed_check(speed);
            ++i;
        }
    }

    fmt(text, "%d", {int32_t(dimms)});
    SaveZVXItemEx(kSectionMemory, "DIMMPresent", text);
    fields_->DimmsPresent = dimms;
    // With no memory in slots the loops never had a reason to clear eccWidthOnAll, so the slot
    // total has to be checked as well.
    if (!eccWidthOnAll || slotTotal == 0) board.flags |= 4;
    if (allSpeedsEqual) fmt(text, "%d MHz", {int32_t(commonSpeed)});
    else Text(kStrMismatch, text, sizeof text);
    SaveCfg(kSectionMemory, "MemorySpeed", text);

    uint32_t running = 0;
    ModuleEntry* firstSlot = board.modules;
    const uint8_t slotModules = board.moduleCount;
    // Onboard memory takes the lowest range and the slots follow in map order. With 64 MB on board
    // the slots are counted from 64 MB upward, after which the first slot's start is set to 0.
    if (boardTotal) AddBoardMemory(board, mb16(boardTotal), running);
    for (uint8_t m = 0; m < slotModules; ++m) AssignRange(firstSlot[m].sizeMB, firstSlot[m], running);
    if (firstSlot && slotModules) firstSlot->start = 0;

    if (deviceMode) {
        int cards = 0;
        for (int a = 0; a < arrayCount_; ++a) {
            bool populated = false;
            for (int d = 0; d < arrays_[a].deviceCount; ++d) {
                const uint16_t size = word_at(arrays_[a].devices[d], kT17Size);
                // The raw size word is tested, so a device given in KB counts as present even if
                // it rounds to 0 MB. FFFFh, an unknown size, does not count.
                if (size != 0 && size != 0xFFFF) populated = true;
            }
            // An array located anywhere but on the system board is taken as a memory card,
            // provided that at least one of its devices holds memory.
            if (populated && arrays_[a].array[kT16Location] != kLocationSystemBoard) ++cards;
        }
        if (cards) {
            fmt(text, "%d", {int32_t(cards)});
            SaveCfg(kSectionCard, "CardsInstalled", text);
        }
    }
    return running;
}

// Maps the memory that the system information table describes and returns the megabytes found. The
// machine ids first decide the board name, the socket letter, the socket numbering and whether
// several entries form one bank. The entries are then read in that light, either 4 bytes each
// (type 8) or 9 bytes each (type 129).
uint32_t MemoryInventory::MapFromSystemTable() {
    const bool signature = id_.BiosSignatureKind != 0;
    const uint16_t raw = id_.RawSystemId;
    BoardEntry& board = map_.boards[0];
    char letter = ' ';
    uint8_t list[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    size_t listLength = 8;
    // The whole list is zeroed before copying, so no number of a longer earlier list survives.
    // Positions beyond the new length read as 0 through socket.
    auto set_list = [&](std::initializer_list<uint8_t> l) {
        std::fill(std::begin(list), std::end(list), 0);
        std::copy(l.begin(), l.end(), list);
        listLength = l.size();
    };
    auto socket = [&](size_t i) -> uint8_t { return i < listLength ? list[i] : 0; };
    bool paired = false, named = false, dimms = false, parityOnAll = true;
    uint32_t total = 0, boardMemory = 0;
    char text[kRowTextSize];

    if (in(raw, {0x801, 0x811, 0x1560, 0x1561, 0x1562}) || (signature && in(raw, {0x540, 0x541, 0x531, 0x539}))) {
        SetBoardName(board, kStrProcessorBoard);
        letter = 'J';
        paired = true;
    } else if ((signature && raw == 0x551) || raw == 0x559) {
        SetBoardName(board, kStrProcessorBoard);
    } else if (in(raw, {0x1563, 0x1669, 0x1601, 0x1602, 0x808, 0x809, 0x1609, 0x1608, 0x1565})) {
        SetBoardName(board, kStrExpansionBoard);
        paired = true;
    } else {
        SetBoardName(board, kStrSystemBoard);
    }
    if (in(raw, {0x571, 0x553, 0x561, 0x671}) || (signature && raw == 0x551 && id_.CpuType == 0x18)) paired = true;

    // The lists give printed socket numbers in entry order. For raw id 0x250 entry 0 is J4 and
    // entry 3 is J1.
    if (id_.ProdType == 0x53) {
        letter = 'J';
        if (in(raw, {0x250, 0x254, 0x258})) {
            set_list({4, 3, 2, 1});
        } else {
            set_list({7, 8, 10, 11, 12, 13});
            if (!in(raw, {0x2AC, 0x2DC})) named = true;
        }
    } else if (in(raw, {0x801, 0x811}) || (signature && in(raw, {0x540, 0x541}))) {
        set_list({3, 4, 6, 7, 8, 9});
    } else if (signature && in(raw, {0x531, 0x539})) {
        set_list({4, 2, 3, 1, 0, 0, 0, 0});
    }

    // Bytes 8 and 9 form a little-endian count of megabytes on the board itself.
    if (sit6_) boardMemory = uint32_t(sit_byte(sit6_, 8)) | uint32_t(sit_byte(sit6_, 9)) << 8;
    if (sit12_) {
        fields_->MemoryLayoutCode = sit_byte(sit12_, 5) & 0x0F;
        const uint8_t code = fields_->MemoryLayoutCode;
        // With layout code 2 or 3 these machines drop the special list and the letter chosen above
        // and number their sockets plainly from 1.
        if ((code == 2 || code == 3) &&
            (in(raw, {0x801, 0x811}) || (signature && in(raw, {0x540, 0x541, 0x531, 0x539})))) {
            letter = ' ';
            set_list({1, 2, 3, 4, 5, 6, 7, 8});
        }
    }
    if (!sit8_) {
        // Later code, the row pass included, asks just whether sit8_ is set. With no type 8 record
        // the type 129 record takes its place, and SitType129Present tells which entry format
        // applies.
        sit8_ = sit129_;
        fields_->SitType8 = fields_->SitType129;
    }
    tableEntriesPerModule_ = 1;
    if (sit8_) {
        const bool t129 = fields_->SitType129Present != 0;
        const uint8_t* first = t129 ? sit129_ : sit8_;
        const size_t entrySize = t129 ? kSitType129Entry : kSitType8Entry;
        const uint32_t firstCount = sit_byte(first, 2);
        uint32_t count = firstCount;
        // Exactly six entries mean pairs: with the list 7, 8, 10, 11, 12, 13 the first bank gets
        // sockets 7 and 8, the second 10 and 11.
        if (id_.ProdType == 0x53 && !in(raw, {0x250, 0x254, 0x258, 0x2AC, 0x2DC}) && count == 6) {
            named = false;
            paired = true;
        }
        // These two machines continue their list in the second type 129 record, so the count
        // doubles and indexes from firstCount on are read there. If that record is absent,
        // sit_entry returns null and the loop skips them.
        if (in(raw, {0x1601, 0x1602})) count *= 2;
        const bool fourSocket = in(raw, {0x1563, 0x1669, 0x1601, 0x1602, 0x808, 0x809, 0x1565});
        const bool numberedBank =
            in(raw, {0x553, 0x561, 0x1609, 0x1608}) || (signature && raw == 0x551 && id_.CpuType == 0x18);
        // The row pass advances by this number of entries per numbered bank, so it has to agree
        // with the grouping done below.
        if (paired) tableEntriesPerModule_ = fourSocket ? 4 : 2;
        uint16_t e = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = i < firstCount ? sit_entry(first, i, entrySize)
                                                  : sit_entry(t129 ? sit255_ : nullptr, i - firstCount, entrySize);
            if (!entry) continue;
            uint32_t size = t129 ? uint32_t(entry[2] | entry[3] << 8) : entry[1];
            if (paired || named) {
                if (paired) {
                    const uint32_t step = fourSocket ? 4 : 2;
                    // Just the first entry of a group is read, and the group is taken to be alike:
                    // 16 MB in a pair makes a bank of 32 MB.
                    if (i % step) continue;
                    size *= step;
                }
                ModuleEntry* m = nullptr;
                if (fourSocket) {
                    m = AddBankModule(board, e, 2, static_cast<uint8_t>(2 * e + 4), mb16(size), 2);
                    if (m) {
                        // Sockets are numbered through from bank to bank: bank 0 has 1 to 4 and
                        // bank 1 has 5 to 8.
                        for (int j = 0; j < 4; ++j) m->slots[j] = static_cast<uint8_t>(4 * e + 1 + j);
                    }
                } else {
                    m = AddBankModule(board, e, 2, static_cast<uint8_t>(2 * e + 2), mb16(size), 2);
                    if (m) {
                        m->slots[0] = socket(2u * e);
                        m->slots[1] = socket(2u * e + 1);
                    }
                }
                if (m) {
                    m->prefix = static_cast<uint8_t>(letter);
                    m->number = static_cast<uint16_t>(e + 1);
                    if (fourSocket || numberedBank) {
                        m->flags |= kModuleNumberedBankKind;
                        m->letter = static_cast<uint8_t>(e + 1);
                    } else {
                        m->flags |= kModuleSimmBankKind;  // the selection byte keeps e
                    }
                }
                ++e;
            } else {
                // A type 129 entry carries its own socket number, while a type 8 entry is placed
                // by its position in the list.
                const uint8_t number = t129 ? entry[0] : socket(i);
                if (ModuleEntry* m = AddSlotModule(board, letter, number)) m->sizeMB = mb16(size);
            }
            total += size;
            if (t129) {
                if (size) {
                    if (!(entry[7] & 1)) parityOnAll = false;
                    fmt(text, "%d", {int32_t(entry[4])});
                    SaveCfg(kSectionMemory, "Speed", text);
                    // Only populated entries may decide about DIMMs and parity. Here DIMM is code
                    // 3 in the low nibble of byte 5; in the type 8 format below it is 2 or 3 in
                    // the low three bits of byte 3, with parity in bit 4.
                    if ((entry[5] & 0x0F) == 3) dimms = true;
                }
            } else if (entry[1]) {
                if (!(entry[3] & 0x10)) parityOnAll = false;
                fmt(text, "%d", {int32_t(entry[2])});
                SaveCfg(kSectionMemory, "Speed", text);
                if ((entry[3] & 7) == 2 || (entry[3] & 7) == 3) dimms = true;
            }
        }
        fields_->DimmsPresent = dimms;
        fmt(text, "%d", {int32_t(dimms)});
        SaveZVXItemEx(kSectionMemory, "DIMMPresent", text);
        // parityOnAll starts out true, so an empty table would claim parity if the total were not
        // tested too.
        if (parityOnAll && total) SaveZVXItemEx(kSectionMemory, "ParitySupported", "1");
    }
    if (fields_->SitType129Present || (!signature && raw >= 0x340)) fields_->MemoryKindFlag = 1;

    uint32_t running = 0;
    ModuleEntry* firstModule = board.modules;
    const uint8_t modules = board.moduleCount;
    // Ranges are handed out as in MapFromSmbios: board memory first, then the modules in order.
    // The returned total includes the board memory.
    if (boardMemory) AddBoardMemory(board, mb16(boardMemory), running);
    for (uint8_t m = 0; m < modules; ++m) AssignRange(firstModule[m].sizeMB, firstModule[m], running);
    if (firstModule && modules) firstModule->start = 0;
    return running;
}

// --- items of the firmware -------------------------------------------------------

void MemoryInventory::ReadTagRamItems() {
    constexpr uint16_t kEisaIdPort = 0xC80, kProductPort = 0xC82, kTagPort = 0x18B8;
    constexpr uint16_t kTagBridge = 20 << 3;  // bus 0, device 20, function 0
    constexpr uint8_t kTagRegister = 0xD2;
    const uint16_t ident = sources_.InportWord(kEisaIdPort);
    const uint16_t product = sources_.InportWord(kProductPort);
    const int reads = in(product, {0x1608, 0x1610}) ? 10 : in(product, {0x1609, 0x1611}) ? 9 : 0;
    // Nothing is written to the tag port until both identification words match a known board. The
    // product also decides how many bytes are read from it.
    if (ident != kMakerEisaCode || reads == 0) return;
    sources_.OutportByte(kTagPort, 0xFF);
    uint8_t v = 0;
    // Each read overwrites the last, so only the final byte counts, and its bit 0 is clear when
    // the left tag RAM is present.
    for (int i = 0; i < reads; ++i) v = sources_.InportByte(kTagPort);
    uint16_t w = 0;
    // A failed read counts as 0, which reports the tag RAM as not enabled and 0 in size.
    if (sources_.PciReadWord(kTagBridge, kTagRegister, &w) != 0) w = 0;
    char size[kRowTextSize], unit[kRowTextSize], yes[kRowTextSize], no[kRowTextSize];
    Text(kStrKbytes, unit, sizeof unit);
    Text(kStrYes, yes, sizeof yes);
    Text(kStrNo, no, sizeof no);
    // Bits 6 and 7 count steps of 512: a register value of 0x80 gives 2 and thus 1024.
    fmt(size, "%d %s", {int32_t(((w & 0xC0) >> 6) * 512), unit});
    if (!(v & 1)) SaveCfg(kSectionMemory, "TagRamLeftPresent", yes);
    const char* enabled = (w & 0x20) ? yes : no;
    SaveCfg(kSectionMemory, "TagRamLeftEnabled", enabled);
    SaveCfg(kSectionMemory, "TagRamRightEnabled", enabled);
    SaveCfg(kSectionMemory, "TagRamLeftSize", size);
    SaveCfg(kSectionMemory, "TagRamRightSize", size);
}

void MemoryInventory::ReadMemoryProtectionItems() {
    char value[ZVX_EV_VALUE_SIZE];
    // Filling with FFh makes a byte that the variable does not supply read as all bits set, and a
    // set bit means "No" for its feature.
    std::memset(value, 0xFF, sizeof value);
    if (sources_.GetEvString("VNSBKT", value) != 0) return;
    const uint8_t flags = static_cast<uint8_t>(value[8]);
    SaveCfg(kSectionProtection, "Advanced ECC", "Yes");
    // The bits are inverted, a clear one meaning that the feature is there. A byte of FEh gives
    // Yes for online spare and No for both mirrored modes.
    SaveCfg(kSectionProtection, "Online-Spare", (flags & 1) ? "No" : "Yes");
    SaveCfg(kSectionProtection, "Single-Board Mirrored", (flags & 2) ? "No" : "Yes");
    SaveCfg(kSectionProtection, "Dual-Board Mirrored", (flags & 4) ? "No" : "Yes");
}

// --- rows and items ----------------------------------------------------------------

void MemoryInventory::FormatSlotLabel(char* text, uint32_t labelId, char letter, uint16_t number, uint32_t kindId,
                                      int32_t size, uint8_t speed) {
    const uint16_t raw = id_.RawSystemId;
    // The kind is shown only for a populated slot, with a source that states kinds, on machines
    // that are listed or flagged for it. Without a type 8 or type 129 record and without SMBIOS
    // the kind is unknown here.
    const bool showKind = kindId != 0 && size != 0 && (sit8_ || smbiosUsed_) &&
                          (in(id_.SystemId, {0x304, 0x2E0, 0x2F0, 0x334}) || fields_->MemoryKindFlag ||
                           in(raw, {0x342, 0x2DC}));
    char speedText[kSlotTextSize] = {};
    if (speed && size > 0 && in(raw, {0x334, 0x338, 0x398, 0x3C4, 0x58C, 0x618, 0x6C8, 0x554, 0x6D0, 0x4A0})) {
        char ns[kSlotTextSize];
        Text(kStrNs, ns, sizeof ns);
        // The trailing blank separates the speed from the kind inside the brackets. It is cut off
        // again below when the speed stands alone.
        fmt(speedText, "%d%s ", {int32_t(speed), ns});
    }
    const int32_t shown = sources_.IsWindowsNt() ? (number & 0xFF) : number;
    char label[kRowTextSize], kind[kRowTextSize];
    Text(labelId, label, sizeof label);
    Text(kindId, kind, sizeof kind);
    // Going through an unsigned byte keeps a letter above 7Fh from being sign-extended into a
    // large value.
    const FormatArg c(static_cast<uint32_t>(static_cast<uint8_t>(letter)));
    if (showKind) {
        dlfw::format_text(text, kSlotTextSize, "  %s %c%d (%s%s)", {label, c, shown, speedText, kind});
    } else if (speedText[0]) {
        speedText[std::strlen(speedText) - 1] = 0;
        dlfw::format_text(text, kSlotTextSize, "  %s %c%d (%s)", {label, c, shown, speedText});
    } else {
        dlfw::format_text(text, kSlotTextSize, "  %s %c%d", {label, c, shown});
    }
}

void MemoryInventory::SlotSpdDetails(int n, int k, int32_t size, uint16_t memoryTypeWord) {
    const uint16_t raw = id_.RawSystemId;
    if (!in(id_.SystemId, {0x550, 0x42C, 0x41C, 0x680, 0x694, 0x6C4}) &&
        !in(raw, {0x354, 0x388, 0x364, 0x368, 0x38C, 0x3D8, 0x400, 0x744, 0x334, 0x338, 0x398, 0x3C4, 0x58C, 0x618,
                  0x6C8, 0x554, 0x6D0, 0x4A0, 0x7A8, 0x6CC}))
        return;
    const uint8_t module = static_cast<uint8_t>(k);
    uint8_t totalBytes = 0;
    // This one-byte read doubles as the test for an SPD device. A failed read or a value of FFh
    // ends the details, as does an empty slot, and spdEepromPresent_ is then left as it was.
    if (!sources_.ReadSpd(&totalBytes, module, kSpdTotalBytes, 1) || size == 0 || totalBytes == 0xFF) return;
    // Reads past this point are taken as read: a failed one leaves zeros.
    auto read = [&](uint8_t* buffer, uint16_t offset, uint16_t count) {
        if (!sources_.ReadSpd(buffer, module, offset, count)) std::memset(buffer, 0, count);
    };
    char label[kRowTextSize], value[kRowTextSize], word[kRowTextSize], field[kRowTextSize];
    char notProgrammed[kRowTextSize];
    Text(kStrNotProgrammed, notProgrammed, sizeof notProgrammed);
    // The label is loaded into word before the text is formatted, so the text passed in must not
    // be word itself.
    auto row = [&](uint32_t labelId, const char* text) {
        Text(labelId, word, sizeof word);
        fmt(label, "       %s", {word});
        fmt(value, "     %s", {text});
        AddRow(label, value, 0);
    };
    // The machines listed here skip the header, serial number and module id but still reach the
    // Rambus speed below.
    if (!in(raw, {0x334, 0x338, 0x398, 0x3C4, 0x58C, 0x618, 0x6C8, 0x554, 0x6D0, 0x4A0, 0x6CC})) {
        uint8_t header[kSpdHeaderLength] = {};
        read(header, kSpdHeader, sizeof header);
        SpdFieldText(header, sizeof header, field, sizeof field);
        row(kStrHeader, IsAsciiAlnum(header[1]) ? field : notProgrammed);

        uint8_t serial[kSpdSerialNumberLength] = {};
        read(serial, kSpdSerialNumber, sizeof serial);
        // A first byte of 12 is taken as a length in front of the text, so the serial number
        // starts one byte later. Otherwise the whole field is the text, provided that its second
        // byte is a letter or digit.
        if (serial[0] == 12) {
            SpdFieldText(serial + 1, sizeof serial - 1, field, sizeof field);
            row(kStrSerialNumber, field);
        } else if (IsAsciiAlnum(serial[1])) {
            SpdFieldText(serial, sizeof serial, field, sizeof field);
            row(kStrSerialNumber, field);
        } else {
            row(kStrSerialNumber, notProgrammed);
        }

        uint8_t moduleId = 0;
        read(&moduleId, kSpdModuleId, 1);
        Text(kStrModuleId, word, sizeof word);
        fmt(label, "       %s", {word});
        fmt(value, "     %x", {uint32_t(moduleId)});
        AddRow(label, value, 0);
    }
    spdEepromPresent_ = true;
    if (memoryTypeWord & 0x40) {
        uint8_t byte15 = 0;
        read(&byte15, kSpdRambusSpeed, 1);
        // A speed of 0 means that byte 15 named none, and then neither the row nor the key is
        // written.
        if (const uint32_t speed = RambusMaxSpeedMHz(byte15)) {
            Text(kStrMaxSpeed, word, sizeof word);
            fmt(label, "       %s", {word});
            fmt(value, "     %dMHz", {int32_t(speed)});
            AddRow(label, value, 0);
            char key[24], number[24];
            // The key is numbered by source entry, not by module, so onboard entries that were
            // passed over leave gaps.
            fmt(key, "%s%d", {"Speed", int32_t(n + 1)});
            fmt(number, "%d", {int32_t(speed)});
            SaveCfg(kSectionMemory, key, number);
        }
    }
}

uint8_t MemoryInventory::BuildInventoryRows() {
    rows_.clear();
    spdEepromPresent_ = false;
    const uint8_t* first6 = sources_.FirstSmbios(kType6);
    while (first6 && !usable(first6, kT6Length)) first6 = sources_.NextSmbios(kType6, first6);
    // SMBIOS drives the rows only if some memory was mapped and there is something to walk: a
    // usable type 6 structure or a matched type 17 device.
    smbiosUsed_ = sources_.SmbiosVersion() != 0 && layoutResult_ != 0 && (first6 || matchedDevices_ > 0);
    type5_ = sources_.FirstSmbios(kType5);
    if (!usable(type5_, kT5Length)) type5_ = nullptr;

    char megabytes[kRowTextSize], totalLabel[kRowTextSize], text[kRowTextSize], label[kRowTextSize];
    Text(kStrMegabytes, megabytes, sizeof megabytes);
    Text(kStrTotalMemory, totalLabel, sizeof totalLabel);

    // No board was named, so neither source was mapped. The total then comes from the operating
    // system and no rows are made.
    if (map_.boards[0].nameId == 0) {
        const uint64_t totalPhysical = status_.Read().totalPhysical;
        // 640 KB is added before the shift rounds down to whole megabytes: 3FF60000h bytes become
        // 40000000h and show as 1024 instead of 1023.
        const int64_t total = static_cast<int64_t>((totalPhysical + 0xA0000) >> 20);
        fmt(text, "%4d %s", {total, megabytes});
        library_.AddInspectItemIdText(kMaskSummaryMemory, false, kStrTotalMemory, text, 0);
        char saved[2 * kRowTextSize];
        label_and_figure(saved, totalLabel, text);
        SaveZVXItemEx(kSectionMemory, "Memory", saved);
        SaveCfg(kSectionMemory, "Size", text);
        return 0;
    }

    uint32_t total = 0;
    uint8_t boards = 0;
    bool ecc = false;
    const bool walk = !in(id_.ProdType, {0x15, 0x36, 0x57});
    for (int b = 0; walk && b < kMaxBoards && map_.boards[b].nameId != 0; ++b) {
        BoardEntry& board = map_.boards[b];
        ++boards;
        Text(board.nameId, label, sizeof label);
        text[0] = 0;
        if (board.boardModule) {
            // Board memory counts towards the total here, as it gets no slot row. Its figure
            // stands beside the board's name and is left blank when it is 0.
            total += board.boardModule->sizeMB;
            if (board.boardModule->sizeMB) fmt(text, "%4d %s", {int32_t(board.boardModule->sizeMB), megabytes});
        }
        AddRow(label, text, 0);

        enum class Mode { Device, Structure, Table } mode;
        uint32_t count = 0;
        if (smbiosUsed_) {
            // The same condition as in MapFromSmbios. If the two differed, modules made from one
            // kind of structure would be labelled with data from the other.
            if (arrayCount_ > 0 && deviceSum_ != 0) {
                mode = Mode::Device;
                type5_ = nullptr;
                count = static_cast<uint32_t>(matchedDevices_);
            } else {
                mode = Mode::Structure;
                count = type5_ ? type5_[kT5SlotCount] : 0;
            }
        } else {
            mode = Mode::Table;
            count = board.moduleCount;
        }
        int a = 0, d = 0;
        const uint8_t* s6 = first6;
        uint32_t tableIndex = 0;
        const bool t129 = fields_->SitType129Present != 0;
        const uint8_t* t129Second = sit255_;
        const uint32_t t129FirstCount = sit129_ ? sit_byte(sit129_, 2) : 0;

        // k counts modules and n source entries. They part whenever an entry is skipped by
        // continue, since k is raised only at the end of the loop body.
        int k = 0;
        for (uint32_t n = 0; n < count; ++n) {
            int kind = kKindNone;
            uint8_t speed = 0;
            uint16_t typeWord = 0;
            uint8_t array = static_cast<uint8_t>(a);
            if (mode == Mode::Device) {
                // Moves on past exhausted arrays and past arrays that never had a device, so d
                // always refers to a stored one.
                while (a < arrayCount_ && d >= arrays_[a].deviceCount) {
                    ++a;
                    d = 0;
                }
                if (a < arrayCount_) {
                    array = static_cast<uint8_t>(a);
                    const uint8_t* dev = arrays_[a].devices[d++];
                    if (IsOnboardDevice(dev)) continue;
                    typeWord = word_at(dev, kT17TypeDetail);
                    // The first matching bit of the type detail word wins. The memory type byte
                    // tested afterwards overrides it, so word 0x80 with type 12h starts as kind 5
                    // and ends as DDR.
                    if (typeWord & 0x08) kind = 0;
                    else if (typeWord & 0x200) kind = 1;
                    else if (typeWord & 0x40) {
                        kind = kKindRambus;
                        fields_->MemoryType = kRambusMark;
                    } else if (typeWord & 0x80) kind = 5;
                    else kind = kKindDram;
                    if (dev[kT17MemoryType] == kMemoryTypeDdr) kind = kKindDdr;
                    else if (dev[kT17MemoryType] == kMemoryTypeDdr2) kind = kKindDdr2;
                }
            } else if (mode == Mode::Structure) {
                if (s6) {
                    // The cursor advances before the onboard test, because continue would
                    // otherwise meet the same structure again.
                    const uint8_t* cur = s6;
                    do s6 = sources_.NextSmbios(kType6, s6);
                    while (s6 && !usable(s6, kT6Length));
                    if (IsOnboardSocket(cur)) continue;
                    typeWord = word_at(cur, kT6MemoryType);
                    if (typeWord & 0x08) kind = 0;
                    else if (typeWord & 0x10) kind = 1;
                    else if (typeWord & 0x200) kind = 2;
                    else if (typeWord & 0x400) kind = 3;
                    else kind = kKindDram;
                }
            } else if (sit8_) {
                // The entry behind the module; the table path built one
                // module from tableEntriesPerModule_ entries.
                const uint8_t* entry = nullptr;
                if (t129) {
                    entry = tableIndex < t129FirstCount ? sit_entry(sit129_, tableIndex, kSitType129Entry)
                                                        : sit_entry(t129Second, tableIndex - t129FirstCount,
                                                                    kSitType129Entry);
                    if (entry) {
                        // Type 129 keeps the kind in the low nibble of byte 6, type 8 in the top
                        // three bits of byte 3. A type 8 byte of 73h gives kind 3.
                        kind = entry[6] & 0x0F;
                        speed = entry[4];
                    }
                } else if ((entry = sit_entry(sit8_, tableIndex, kSitType8Entry))) {
                    kind = entry[3] >> 5;
                    speed = entry[2];
                }
            }
            if (kind == kKindNone) continue;
            // The module list can be shorter than the source when the map was full, and indexing
            // must stop there.
            if (k >= board.moduleCount) break;
            const ModuleEntry& module = board.modules[k];
            int32_t size = module.sizeMB;
            // A nibble can hold up to 15 while texts exist for 0 to 8. Higher codes get id 0, and
            // the row then shows no kind.
            const uint32_t kindId = kind >= 0 && kind < int(std::size(kKindTextIds)) ? kKindTextIds[kind] : 0;
            if (size && kindId) {
                char kindText[kRowTextSize];
                Text(kindId, kindText, sizeof kindText);
                SaveCfg(kSectionMemory, "Type", kindText);
            }

            char slots[4][kSlotTextSize] = {};
            int s = 1;
            uint32_t consumed = tableEntriesPerModule_;
            switch (LocationKind(module.flags)) {
            case LocationKind(kModuleSocket): {
                // A populated socket is called a SIMM slot and an empty one a plain memory slot,
                // unless the machine or the DIMM flag says DIMM. On system 0x474 the first two
                // entries are DIMM slots and the rest SIMM slots.
                uint32_t word = size ? kStrSimmSlot : kStrMemorySlot;
                if (in(id_.SystemId, {0x320, 0x2BC, 0x2EC}) || in(id_.RawSystemId, {0x559, 0x334, 0x338, 0x398, 0x3C4}) ||
                    fields_->DimmsPresent || (id_.SystemId == 0x474 && n <= 1))
                    word = kStrDimmSlot;
                if (id_.SystemId == 0x474 && n > 1) word = kStrSimmSlot;
                FormatSlotLabel(slots[0], word, static_cast<char>(module.letter), module.number, kindId, size, speed);
                consumed = 1;
                break;
            }
            case LocationKind(kModuleNumberedBankKind):
                FormatSlotLabel(slots[0], kStrBank, static_cast<char>(module.prefix), module.number, kindId, size,
                                speed);
                break;
            case LocationKind(kModuleSimmBankKind): {
                char bank[kRowTextSize], word[kRowTextSize];
                Text(kStrSimmBank, word, sizeof word);
                fmt(bank, "   %s %d", {word, int32_t(module.number)});
                AddRow(bank, "", array);
                s = std::min<int>(module.slotCount, 4);
                for (int j = 0; j < s; ++j)
                    FormatSlotLabel(slots[j], kStrSimmSlot, static_cast<char>(module.prefix), module.slots[j], kindId,
                                    size, speed);
                // The bank's size is spread over its slot rows, so 32 MB in two slots shows as 16
                // each. The loop below adds each row to the total, which brings the sum back to
                // 32.
                if (s > 0) size /= s;
                consumed = static_cast<uint32_t>(s);
                break;
            }
            default:
                s = 0;
                break;
            }
            tableIndex += consumed;
            for (int j = 0; j < s; ++j) {
                fmt(text, "%4d %s", {size, megabytes});
                AddRow(slots[j], text, array);
                total += static_cast<uint32_t>(size);
            }
            // Called after the slot rows so that the SPD rows appear beneath them. The size passed
            // is the one shown per row.
            SlotSpdDetails(static_cast<int>(n), k, size, typeWord);

            if (arrayCount_ > 0) {
                // Only the first array is asked: codes 05h and 06h are single-bit and multi-bit
                // ECC. The type 5 field below has its own codes, so its list differs. As this sits
                // inside the loop, a machine without modules reports no ECC.
                ecc = in(byte_at(arrays_[0].array, kT16Correction), {0x05, 0x06});
            } else if (type5_) {
                ecc = in(type5_[kT5ErrorDetecting], {0x05, 0x06, 0x07});
            }

            if (id_.RawSystemId != 0x440) {
                uint8_t bytes[kRowTextSize] = {};
                // The buffer starts as blanks, and the second byte decides: if it is no letter or
                // digit the manufacturer counts as not programmed. When the read fails nothing is
                // saved.
                std::memset(bytes, ' ', 12);
                if (sources_.ReadSpd(bytes, static_cast<uint8_t>(k), kSpdManufacturer, kSpdManufacturerLength)) {
                    char value[kRowTextSize];
                    if (IsAsciiAlnum(bytes[1])) SpdFieldText(bytes, 12, value, sizeof value);
                    else Text(kStrNotProgrammed, value, sizeof value);
                    SaveCfg(kSectionMemory, "Manufacturer", value);
                }
            }
            ++k;
        }
    }

    fields_->BoardCount = boards;
    char yes[kRowTextSize], no[kRowTextSize];
    Text(kStrYes, yes, sizeof yes);
    Text(kStrNo, no, sizeof no);
    Text(kStrEccQuestion, label, sizeof label);
    fmt(text, "  %s", {ecc ? yes : no});
    AddRow(label, text, 0);
    SaveCfg(kSectionMemory, "ECCMemory", ecc ? yes : no);
    if (const uint8_t* s208 = sources_.FirstSmbios(kType208)) {
        const bool dual = byte_at(s208, kT208DualChannel) == 1;
        Text(kStrDualChannel, label, sizeof label);
        fmt(text, "  %s", {dual ? yes : no});
        AddRow(label, text, 0);
        SaveCfg(kSectionMemory, "DDRDualChannel", dual ? yes : no);
    }

    fmt(text, "%4d %s", {int32_t(total), megabytes});
    // The field stops at 65535 while the text above shows the full total.
    fields_->InstalledMemoryMB = mb16(total);
    library_.AddInspectItemIdText(kMaskSummary, false, kStrTotalMemory, text, 0);
    AddRow(totalLabel, text, 0);
    dlfw::format_text(fields_->MemoryDescription, sizeof fields_->MemoryDescription, "%s %s", {totalLabel, text});
    SaveCfg(kSectionMemory, "Size", text);
    char saved[2 * kRowTextSize];
    // Takes the last row for the total, so no row may be added between that AddRow call and this
    // line.
    label_and_figure(saved, rows_.back().label, rows_.back().value);
    SaveZVXItemEx(kSectionMemory, "Memory", saved);
    fmt(text, "%d", {int32_t(spdEepromPresent_)});
    SaveZVXItemEx(kSectionMemory, "SPDEEPROMPresent", text);
    fields_->SpdPresent = spdEepromPresent_;
    return static_cast<uint8_t>(std::min<size_t>(rows_.size(), 0xFF));
}

void MemoryInventory::RowsToItems() {
    const bool arrayKeys = arrayCount_ > 0 && matchedDevices_ > 0;
    int n = 0;
    char key[40], value[2 * kRowTextSize];
    for (const InventoryRow& row : rows_) {
        // Slot rows are recognised by the word in their label, which comes from the module
        // strings. Changing those texts changes which rows get a key.
        if (std::strstr(row.label, "Slot")) {
            ++n;
            // The slot number runs on across arrays and does not restart, so two slots in each
            // array give Mem1Slot1, Mem1Slot2, Mem2Slot3 and Mem2Slot4.
            if (arrayKeys) fmt(key, "%s%d%s%d", {"Mem", int32_t(row.memoryArray + 1), "Slot", int32_t(n)});
            else fmt(key, "%s%d", {"Slot", int32_t(n)});
            fmt(value, "%s%s", {row.label, row.value});
            SaveCfg(kSectionMemory, key, value);
            // Density entries are looked up by running slot number, and the bound is checked
            // before the index is used.
            if (n <= kDdrDensityEntries && ddrDensity_[n - 1].valid) {
                fmt(key, "PhysicalDeviceSize %d", {int32_t(n)});
                fmt(value, " %d%s", {int32_t(ddrDensity_[n - 1].densityMbit), "MBitMemory"});
                SaveCfg(kSectionMemory, key, value);
            }
        }
        library_.AddInspectItemTexts(kMaskMemory, false, row.label, row.value, 0);
    }
    library_.AddInspectItemIds(kMaskMemory, false, 0, 0, 0);
}

void MemoryInventory::AddWindowsMemoryItems() {
    const bool bound = status_.RamTallyBound();
    char heading[2 * kRowTextSize], title[kRowTextSize], note[kRowTextSize], unit[kRowTextSize];
    Text(kStrWindowsMemory, title, sizeof title);
    Text(bound ? kStrRamTallyLocated : kStrRamTallyMissing, note, sizeof note);
    fmt(heading, "%s%s", {title, note});
    library_.AddInspectItemTextId(kMaskMemoryWindows, true, heading, 0, 0);
    Text(kStrKbytes, unit, sizeof unit);
    struct Line {
        uint32_t labelId;
        MemoryStatusSource::Figure figure;
    };
    constexpr Line kLines[] = {{kStrTotalPhysical, MemoryStatusSource::Figure::TotalPhysical},
                               {kStrFreePhysical, MemoryStatusSource::Figure::AvailablePhysical},
                               {kStrTotalVirtual, MemoryStatusSource::Figure::TotalVirtual},
                               {kStrFreeVirtual, MemoryStatusSource::Figure::AvailableVirtual}};
    // Read once for all lines, so the four figures belong to the same moment. When the bound
    // source supplies finished texts, the status is not read at all.
    const MemoryStatusSource::Figures figures = bound ? MemoryStatusSource::Figures{} : status_.Read();
    for (const Line& line : kLines) {
        char value[kRamTallyTextSize] = {};
        if (bound) {
            // A failure blanks the value, but the line itself is still added with its label.
            if (status_.RamTallyText(line.figure, value, unit) != 0) value[0] = 0;
        } else {
            uint64_t bytes = 0;
            switch (line.figure) {
            case MemoryStatusSource::Figure::TotalPhysical: bytes = figures.totalPhysical; break;
            case MemoryStatusSource::Figure::AvailablePhysical: bytes = figures.availablePhysical; break;
            case MemoryStatusSource::Figure::TotalVirtual: bytes = figures.totalVirtual; break;
            case MemoryStatusSource::Figure::AvailableVirtual: bytes = figures.availableVirtual; break;
            }
            fmt(value, "%lu %s", {int64_t(bytes / 1000), unit});
        }
        library_.AddInspectItemIdText(kMaskMemoryWindows, true, line.labelId, value, 1);
    }
    library_.AddInspectItemIds(kMaskMemoryWindows, true, 0, 0, 0);
}
