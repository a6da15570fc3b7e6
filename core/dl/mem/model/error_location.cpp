// The location line of a memory failure: which board, and which bank,
// module, slot or socket on it, holds the failing address (or the module
// number the chipset reported).
#include <cstdarg>
#include <cstdio>

#include "dl_error_format.h"
#include "machine_ids.h"
#include "memory_model.h"

namespace memmodel {

namespace {

// The list is taken by reference to an array, so its length N is deduced and a list can grow
// without touching its callers.
template <size_t N>
bool OneOf(uint16_t v, const uint16_t (&list)[N]) {
    for (uint16_t x : list)
        if (x == v) return true;
    return false;
}

// The attribute sits on a separate declaration so that arguments are checked against the format
// string at compile time. vsnprintf ends the text within 256 bytes, so longer results are cut to
// 255 characters.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The number byte and the selection byte of an entry.
unsigned EntryNumber(const ModuleEntry& m) {
    // Entries of kind 08h keep their number in the high byte, the other kinds in the low byte: a
    // number of 0203h gives 2 for kind 08h and 3 otherwise.
    return LocationKind(m.flags) == 0x08 ? (m.number >> 8) & 0xFF : m.number & 0xFF;
}
unsigned EntrySelection(const ModuleEntry& m) { return m.letter; }

// Counts up to the first zero slot. The size is tested before the slot is read, so a full list
// needs no terminating zero.
unsigned SlotListLength(const ModuleEntry& m) {
    unsigned n = 0;
    while (n < kModuleSlotListSize && m.slots[n]) ++n;
    return n;
}

// Systems whose chipset reports a module number instead of an address.
constexpr uint16_t kModuleNumberRaw[] = {kSystem1401, kSystem1417, kSystem964, kSystem920, kSystem824, kSystem1088,
                                         kSystem1681, kSystem1184, kSystem1377, kSystem1810, kSystem1363};
// These are compared with SystemId, the list above with RawSystemId; a match in either makes
// FormatErrorLocation treat the location as a module number.
constexpr uint16_t kModuleNumberSys[] = {kSystem1673, kSystem1657, kSystem1068, kSystem1682,
                                         kSystem1669, kSystem1619, kSystem1812, kSystem5641};
// Both ids must also stand in kModuleNumberRaw, because the step that halves the number and sets
// the odd flag runs inside that branch.
constexpr uint16_t kSlotPairRaw[] = {kSystem1363, kSystem1377};
constexpr uint16_t kNoRowModeSys[] = {kSystem1673, kSystem1801, kSystem5641, kSystem1657};
constexpr uint16_t kNoRowModeRaw[] = {kSystem1088, kSystem1681};
constexpr uint16_t kDimmWordRaw[] = {kSystem1369, kSystem820, kSystem824, kSystem920};
constexpr uint16_t kExpansionRaw[] = {kSystem5472, kSystem5473, kSystem5474};
constexpr uint16_t kDimmSlotRaw[] = {kSystem5475, kSystem5737, kSystem5477};
constexpr uint16_t kEccDimmRaw[] = {kSystem1369, kSystem5475, kSystem5737, kSystem5477};
// The union of kExpansionRaw and kDimmSlotRaw. FormatEccDimmSlot tests this list first and the two
// parts inside it, so an id added to a part must be added here too.
constexpr uint16_t kTwoSlotRaw[] = {kSystem5472, kSystem5473, kSystem5474, kSystem5475, kSystem5737, kSystem5477};

constexpr uint16_t kSysAddressedSlots = kSystem5641;
constexpr uint16_t kSysCardBank = kSystem5633;
constexpr uint16_t kSysBank = kSystem2056;
constexpr uint16_t kRawNextModule = kSystem772;
constexpr uint16_t kRawUnitSlots = kSystem1369;
constexpr uint16_t kRawProductOverride = kSystem1024;
constexpr uint16_t kOverrideProductType = 111;
constexpr uint16_t kSimmProductType = 93;

// Product types whose location is searched without the map.
bool SearchedWithoutMap(uint16_t p) {
    // Consulted when the map is not used. A product type that fails here makes FormatErrorLocation
    // return with an empty text and nothing posted.
    if (p == 76 || p == 79 || p == 80 || p == 81 || p == 83 || p == 84 || p == 85 || p == 88) return true;
    if ((p >= 91 && p <= 93) || (p >= 95 && p <= 99) || p == 101 || p == 102) return true;
    if ((p >= 104 && p <= 106) || (p >= 110 && p <= 112) || p == 115 || p == 116) return true;
    return (p >= 119 && p <= 128) || (p >= 130 && p <= 134) || p == 174;
}

// Syndromes of the 144-bit word: 36 groups {x, A, B, A^B}; A names bit x,
// B bit x + 1, A^B bit x.
struct PairedGroup {
    uint8_t bit, a, b, ab;
};
// Groups start at multiples of 4 and PairedBit returns the first or second bit of a group. The
// third and fourth bits come from the same codes in the other half of the syndrome, where the
// caller adds 2.
constexpr PairedGroup kPairedSymbols[] = {
    {0, 0x90, 0x70, 0xE0},   {8, 0xA0, 0x50, 0xF0},   {16, 0xC8, 0x84, 0x4C},  {24, 0xAD, 0x5B, 0xF6},
    {32, 0x68, 0xD4, 0xBC},  {40, 0x1A, 0x35, 0x2F},  {48, 0x86, 0x4D, 0xCB},  {56, 0xA1, 0x53, 0xF2},
    {64, 0xA2, 0x51, 0xF3},  {72, 0x8A, 0x45, 0xCF},  {80, 0x09, 0x07, 0x0E},  {88, 0x0A, 0x05, 0x0F},
    {96, 0x32, 0x21, 0x13},  {104, 0x24, 0x1C, 0x38}, {112, 0x28, 0x14, 0x3C}, {120, 0xC2, 0x81, 0x43},
    {128, 0x01, 0x02, 0x03}, {136, 0x10, 0x20, 0x30}, {4, 0xB0, 0x60, 0xD0},   {12, 0x48, 0xC4, 0x8C},
    {20, 0x88, 0x44, 0xCC},  {28, 0xA7, 0x5E, 0xF9},  {36, 0xE8, 0x94, 0x7C},  {44, 0x3A, 0x25, 0x1F},
    {52, 0x8E, 0x49, 0xC7},  {60, 0xA3, 0x52, 0xF1},  {68, 0xA8, 0x54, 0xFC},  {76, 0x2A, 0x15, 0x3F},
    {84, 0x0B, 0x06, 0x0D},  {92, 0x12, 0x31, 0x23},  {100, 0x22, 0x11, 0x33}, {108, 0x2C, 0x18, 0x34},
    {116, 0x42, 0xC1, 0x83}, {124, 0x82, 0x41, 0xC3}, {132, 0x04, 0x08, 0x0C}, {140, 0x40, 0x80, 0xC0},
};

// Indexed by the failing bit, 0 to 143; the value is the slot offset 0 to 3 within the bank. Bit
// 28, for example, gives 1.
constexpr uint8_t kPairedSlotOffset[144] = {
    2, 2, 2, 2, 2, 2, 3, 3, 2, 2, 2, 2, 3, 3, 2, 2,  3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 1, 1, 3, 3,
    0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0,  0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2,
    3, 3, 3, 3, 3, 3, 2, 2, 3, 3, 3, 3, 2, 2, 3, 3,  2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 3, 3, 1, 1,
    1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1,  1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0,
    0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
};

// Syndromes of the 72-bit word: data bits 0-63, check bit k as 128 + k.
struct SingleBit {
    uint8_t syndrome, bit;
};
constexpr SingleBit kSingleBitSyndromes[] = {
    {0x01, 134}, {0x02, 135}, {0x04, 130}, {0x07, 60},  {0x08, 131}, {0x0B, 33}, {0x0D, 61}, {0x0E, 32},
    {0x10, 132}, {0x13, 48},  {0x15, 16},  {0x16, 0},   {0x19, 24},  {0x1A, 20}, {0x1C, 52}, {0x1F, 8},
    {0x20, 133}, {0x23, 49},  {0x25, 17},  {0x26, 1},   {0x29, 25},  {0x2A, 21}, {0x2C, 53}, {0x2F, 9},
    {0x31, 44},  {0x32, 45},  {0x34, 46},  {0x38, 47},  {0x40, 128}, {0x43, 50}, {0x45, 18}, {0x46, 2},
    {0x49, 26},  {0x4A, 22},  {0x4C, 54},  {0x4F, 10},  {0x51, 28},  {0x52, 29}, {0x54, 30}, {0x58, 31},
    {0x61, 56},  {0x62, 57},  {0x64, 58},  {0x68, 59},  {0x70, 62},  {0x80, 129}, {0x83, 51}, {0x85, 19},
    {0x86, 3},   {0x89, 27},  {0x8A, 23},  {0x8C, 55},  {0x8F, 11},  {0x91, 36}, {0x92, 37}, {0x94, 38},
    {0x98, 39},  {0xA1, 40},  {0xA2, 41},  {0xA4, 42},  {0xA8, 43},  {0xB0, 35}, {0xC1, 4},  {0xC2, 5},
    {0xC4, 6},   {0xC8, 7},   {0xD0, 63},  {0xE0, 34},  {0xF1, 12},  {0xF2, 13}, {0xF4, 14}, {0xF8, 15},
};

// Returns -1 for a code that is in no group, which includes 0. For the first group, 90h and E0h
// give bit 0 and 70h gives bit 1.
int PairedBit(uint8_t s) {
    for (const PairedGroup& g : kPairedSymbols) {
        if (s == g.a || s == g.ab) return g.bit;
        if (s == g.b) return g.bit + 1;
    }
    return -1;
}

// Takes two bits from each of the four nibbles, the lower pair for shift 0 and the upper pair for
// shift 2, and packs them into one byte with the lowest nibble first. 2100h with shift 0 gives 10h
// | 80h = 90h; 8400h with shift 2 gives 90h as well.
uint8_t PackGroups(uint16_t v, unsigned shift) {
    uint8_t out = 0;
    for (unsigned i = 0; i < 4; ++i) out |= static_cast<uint8_t>(((v >> (4 * i + shift)) & 3) << (2 * i));
    return out;
}

// Gives -1 for zero, 0 for 1 and 15 for 8000h.
int HighestBit(uint32_t v) {
    int b = -1;
    while (v) {
        ++b;
        v >>= 1;
    }
    return b;
}

}  // namespace

// Both pointers stay null until a search succeeds, and they are set together. The module may be
// the board's own one, which is not an element of the board's module array.
struct MemoryModelControl::Match {
    BoardEntry* board = nullptr;
    ModuleEntry* module = nullptr;
};

// Turns a syndrome into the slot's offset within its bank, or -1 when no table covers the system
// or the syndrome. Product types 54 and 87 use the 144-bit word, memory organisations 2 and 3 the
// 72-bit word.
int MemoryModelControl::SyndromeToSlotOffset(uint16_t syndrome) {
    if (f_.ProductType == 54 || f_.ProductType == 87) {
        const uint8_t s1 = PackGroups(syndrome, 0), s2 = PackGroups(syndrome, 2);
        int bit = -1;
        // The lower bit pairs decide alone when they are not zero, even if their code is unknown;
        // the upper pairs are looked at when the lower ones are all zero. 2100h packs to 90h,
        // which is bit 0 and so offset 2.
        if (s1) bit = PairedBit(s1);
        else if (s2) bit = PairedBit(s2) < 0 ? -1 : PairedBit(s2) + 2;
        return bit < 0 || bit >= 144 ? -1 : kPairedSlotOffset[bit];
    }
    if (f_.MemoryOrganisation == 2 || f_.MemoryOrganisation == 3) {
        // Data bits 0-31 and check bits 128-131 belong to the first slot, the rest to the second:
        // 26h is bit 1 and gives 0, 31h is bit 44 and gives 1. The comparison uses all 16 bits, so
        // a syndrome with a bit set in its high byte matches nothing.
        for (const SingleBit& e : kSingleBitSyndromes)
            if (e.syndrome == syndrome) return (e.bit < 32 || (e.bit >= 128 && e.bit <= 131)) ? 0 : 1;
    }
    return -1;
}

// Tests one module and adds its size to runningTotal whether it hits or not. The caller must
// therefore start the total at 0 and visit the modules in map order, since the total is where the
// next module begins. A hit on a kind 10h entry also changes the entry itself: its letter becomes
// the selected slot, which the text functions read later.
bool MemoryModelControl::ModuleContainsAddress(uint16_t address64K, uint16_t mb, uint32_t& runningTotal,
                                               ModuleEntry& module) {
    bool contains;
    // Without a signature kind, or with RowMode off, the module's own start and end are compared
    // in 64 KB units, 16 to a megabyte. Otherwise the position comes from the sizes summed so far.
    if (f_.BiosSignatureKind == 0 || f_.RowMode == 0) {
        const uint32_t a = address64K, start = module.start;
        contains = (start <= a && a <= module.end) || (start <= a && a <= start + 16u * module.sizeMB);
    } else {
        // The upper bound is exclusive, so an address on the border goes to the following module,
        // and a module of size 0 holds nothing.
        contains = module.sizeMB != 0 && runningTotal <= mb && mb < runningTotal + module.sizeMB;
    }
    // Keeps the start of this module, because the total moves on before the sockets are searched.
    uint32_t p = runningTotal;
    runningTotal += module.sizeMB;
    if (contains && LocationKind(module.flags) == 0x10) {
        const unsigned sockets = SlotListLength(module);
        if (sockets) {  // an empty list leaves the selection as it is
            // The module is divided evenly over its sockets. With 64 MB starting at 0 and four
            // slots a part is 16 MB, so megabyte 20 falls in the second part and selects slots[1].
            const uint32_t part = module.sizeMB / sockets;
            for (unsigned j = 0; j < sockets; ++j) {
                if (p <= mb && mb <= p + part) {
                    module.letter = module.slots[j];
                    break;
                }
                p += part;
            }
        }
    }
    return contains;
}

// Walks the boards up to the first one without a name, on each board its own module before the
// module array, and stops at the first hit. One running total spans all the boards.
bool MemoryModelControl::MatchModuleByAddress(uint16_t address64K, Match& m) {
    // Sixteen 64 KB units make a megabyte: 0200h becomes 32.
    const uint16_t mb = address64K / 16;
    uint32_t total = 0;
    if (!f_.Boards) return false;
    // An address beyond the installed memory is refused here, unless it reaches LowMemoryBound;
    // from that bound up the search still runs.
    if (f_.BiosSignatureKind == 0 && mb >= f_.TotalMemoryMB && address64K < f_.LowMemoryBound) return false;
    for (int i = 0; i < kMaxBoards && f_.Boards[i].nameId != 0; ++i) {
        BoardEntry& board = f_.Boards[i];
        if (ModuleEntry* own = board.boardModule) {
            const bool hit = ModuleContainsAddress(address64K, mb, total, *own);
            // An own module with no range and no size before it would match address 0, since 0
            // lies between its start and its end. Such a hit is dropped and the search goes on.
            // The total is read after the call above has added the module's size.
            const bool counts = !(address64K == 0 && total == 0 && own->start == 0 && own->end == 0);
            if (hit && counts) {
                m = {&board, own};
                break;
            }
        }
        for (int j = 0; board.modules && j < board.moduleCount; ++j)
            if (ModuleContainsAddress(address64K, mb, total, board.modules[j])) {
                m = {&board, &board.modules[j]};
                break;
            }
        // The break inside the module loop leaves that loop alone; this one ends the walk over the
        // boards.
        if (m.module) break;
    }
    if (!m.module) return false;

    // On this system a wide mismatch in the upper half word of an odd module
    // belongs to the module after it.
    if (f_.RawSystemId == kRawNextModule && m.board->modules && m.board->moduleCount) {
        // The board's own module counts as index -1, so the module after it is modules[0].
        const int index = m.module == m.board->boardModule ? -1 : static_cast<int>(m.module - m.board->modules);
        const uint32_t diff = f_.ExpectedValue ^ f_.ActualValue;
        // A difference of 8000h has its highest bit at 15 and qualifies; 7FFFh ends at bit 14 and
        // does not. The following module must exist and have a size, otherwise the first match
        // stands.
        if (index + 1 < m.board->moduleCount && diff && HighestBit(diff) >= 15 && (EntryNumber(*m.module) & 1) &&
            m.board->modules[index + 1].sizeMB != 0)
            m.module = &m.board->modules[index + 1];
    }
    return true;
}

// A register value of 0 means no row, and the caller falls back to the address. The row field is
// stored inverted, and its position and width depend on the product or system: for product type
// 54, FBFFh inverts to 0400h, and shifting by 9 gives row 2.
bool MemoryModelControl::RowFromRegister(uint16_t& row) {
    const uint16_t v = f_.ChipsetRowValue;
    if (v == 0) return false;
    const uint16_t inv = static_cast<uint16_t>(~v);
    const uint16_t p = f_.ProductType;
    if (p == 21 || p == 31 || p == 32) row = (inv >> 8) & 0x1F;
    else if (p == 54 || p == 87) row = (inv >> 9) & 0x07;
    else if (p == 71 || f_.RawSystemId == kSystem1553 || f_.RawSystemId == kSystem1561) row = (inv >> 9) & 0x03;
    else row = (inv >> 8) & 0x0F;
    return true;
}

// Searches in the same order as MatchModuleByAddress but by row number, and leaves m alone when
// nothing holds the row. It does not select a socket, so a kind 10h entry found here keeps the
// letter it had.
bool MemoryModelControl::MatchModuleByRow(uint16_t row, Match& m) {
    if (!f_.Boards) return false;
    const auto holds = [row](const ModuleEntry& e) {
        // The range is half open: firstRow 4 with rowCount 2 holds rows 4 and 5.
        return e.sizeMB != 0 && e.firstRow <= row && row < e.firstRow + e.rowCount;
    };
    for (int i = 0; i < kMaxBoards && f_.Boards[i].nameId != 0; ++i) {
        BoardEntry& board = f_.Boards[i];
        if (board.boardModule && holds(*board.boardModule)) {
            m = {&board, board.boardModule};
            return true;
        }
        for (int j = 0; board.modules && j < board.moduleCount; ++j)
            if (holds(board.modules[j])) {
                m = {&board, &board.modules[j]};
                return true;
            }
    }
    return false;
}

// Gives the board name followed by what the entry's kind adds. Where ComposeLocationText works out
// the slot or bank for an ECC error itself, the part is left out here so that it does not appear
// twice.
std::string MemoryModelControl::FormatModuleText(const BoardEntry& board, const ModuleEntry& module) {
    std::string text = reporter_.LoadString(OneOf(f_.RawSystemId, kExpansionRaw) ? kTextExpansionBoard : board.nameId);
    const bool ecc = (f_.ErrorFlags & kErrorFlagEcc) != 0;
    switch (LocationKind(module.flags)) {
    case 0x02: {
        if (ecc) break;
        uint16_t word = kTextSimmSlot;
        // The system id is tested first, so it takes precedence over the DIMM wording.
        if (f_.SystemId == kSysAddressedSlots) word = kTextBank;
        else if (OneOf(f_.RawSystemId, kDimmWordRaw) || f_.DimmMemory) word = kTextDimmSlot;
        text += ", " + reporter_.LoadString(word) + " ";
        if (module.letter) text += static_cast<char>(module.letter);
        text += Format("%u", unsigned(module.number));
        break;
    }
    case 0x08:
        if (f_.SystemId == kSysCardBank || f_.SystemId == kSysBank) break;
        text += Format(", %s %u", reporter_.LoadString(kTextBank).c_str(), unsigned(module.number));
        break;
    case 0x10:
        text += Format(", %s %u", reporter_.LoadString(kTextSimmBank).c_str(), EntryNumber(module));
        // For this kind the letter is a slot number and is printed as one, while kind 02h prints
        // it as a character. Prefix 'J' with letter 3 reads J3; a letter of 0 means no slot is
        // selected.
        if (EntrySelection(module)) {
            text += ", " + reporter_.LoadString(kTextSimmSlot) + " ";
            if (module.prefix) text += static_cast<char>(module.prefix);
            text += Format("%u", EntrySelection(module));
        }
        break;
    default: break;  // the board's own memory adds nothing
    }
    return text;
}

std::string MemoryModelControl::FormatEccSimmSlot(int bank, uint16_t syndrome) {
    const std::string word = reporter_.LoadString(kTextSimmSlot);
    const int r = SyndromeToSlotOffset(syndrome);
    if (r == -1) return word + " " + reporter_.LoadString(kTextUndetermined);
    // Organisations 2 and 3 have two slots to a bank, numbered from 1: bank 2 with offset 1 is
    // slot 4. The others have four to a bank numbered from 0, and odd and even banks alternate:
    // bank 2 with offset 2 is slot 6, bank 3 with offset 2 is slot 2.
    const int slot = (f_.MemoryOrganisation == 2 || f_.MemoryOrganisation == 3) ? r + 2 * (bank - 1) + 1
                                                                               : r + 4 * ((bank - 1) % 2);
    return Format("%s %d", word.c_str(), slot);
}

std::string MemoryModelControl::FormatEccDimmSlot(int a, int b, int u, int e) {
    const std::string word = reporter_.LoadString(f_.ProductType == kSimmProductType ? kTextSimmSlot : kTextDimmSlot);
    // This system supplies u alone and leaves a and b at 255, so it has to be handled before the
    // range check below.
    if (f_.RawSystemId == kRawUnitSlots) {
        const int slot = (u == 0 || u == 1) ? 1 : (u == 4 || u == 5) ? 2 : (u == 6 || u == 7) ? 3 : 4;
        return Format("%s %d", word.c_str(), slot);
    }
    const std::string undetermined = word + " " + reporter_.LoadString(kTextUndetermined);
    if (!(a <= 3 && b <= 3 && u >= 1 && u <= 4)) return undetermined;
    int slot;
    if (OneOf(f_.RawSystemId, kTwoSlotRaw)) {
        // Slot 1 when a and b lie in the same half (0-1 or 2-3), slot 2 when they differ. With e
        // set, 1 becomes 4 and 2 becomes 3; on the expansion systems u = 2 moves the result up to
        // slot 3 or 4.
        slot = ((a < 2) == (b < 2)) ? 1 : 2;
        if (OneOf(f_.RawSystemId, kDimmSlotRaw) && e != 0) slot = slot == 1 ? 4 : 3;
        if (OneOf(f_.RawSystemId, kExpansionRaw)) slot += 2 * (u - 1);
    } else if (f_.SlotNumbering == 2) {
        slot = a < 2 ? (b == 0 ? 1 : 2) : (a <= 3 ? (b == 0 ? 2 : 1) : 1);
    } else {
        return undetermined;  // no slot scheme is known for this system
    }
    return Format("%s %d", word.c_str(), slot);
}

// Builds the location line, posts it and returns it for the caller's buffer. When matched is true,
// FailingBoard and FailingModule must already be set, because both are dereferenced.
std::string MemoryModelControl::ComposeLocationText(bool matched, uint32_t location, bool odd) {
    const std::string errorOn = reporter_.LoadString(kTextErrorOn);
    const auto post = [this](const std::string& line) {
        char cut[kLocationTextSize];
        dlerr::copy_text(cut, sizeof cut, line.c_str());
        reporter_.PostStatusTty(cut, kMaskAll);
    };
    if (!matched) {
        const std::string line = errorOn + reporter_.LoadString(kTextUndetermined);
        post(line);
        // With RowMode on, a second line shows the raw register. Both lines are posted, but the
        // second is the one returned, so the caller's text holds the register values.
        if (!f_.RowMode) return line;
        std::string second = Format("DDR = %lXh", static_cast<unsigned long>(f_.ChipsetRowValue));
        if (f_.ProductType == 54 || f_.ProductType == 87)
            second += Format(", %s = %Xh", reporter_.LoadString(kTextSyndrome).c_str(),
                             unsigned(f_.ChipsetErrorStatus));
        post(second);
        return second;
    }
    std::string line = errorOn + FormatModuleText(*f_.FailingBoard, *f_.FailingModule);
    if (!(f_.ErrorFlags & kErrorFlagEcc)) {
        post(line);
        return line;
    }

    const ModuleEntry& module = *f_.FailingModule;
    const uint16_t syndrome = f_.ChipsetErrorStatus;
    const uint16_t raw = f_.RawSystemId, sys = f_.SystemId;
    // 255 marks a selector that was not read; it fails the range check in FormatEccDimmSlot and
    // leads to the undetermined text.
    int slot = 0, bank = 0, card = 0, a = 255, b = 255, u = 255, e = 255;
    if (sys == kSysAddressedSlots) {
        slot = syndrome == 0 ? 2 * int(EntryNumber(module)) - 1 : 2 * int(EntryNumber(module));
    } else if (LocationKind(module.flags) == 0x10) {
        bank = int(EntryNumber(module));
    } else if (sys == kSysCardBank || sys == kSysBank) {
        // Bit 7 of the location selects the card and bits 4-6 the bank, both counted from 1: A0h
        // is card 2, bank 3.
        card = int((location >> 7) & 1) + 1;
        bank = int((location >> 4) & 7) + 1;
        const int q = (syndrome >> 2) & 3;
        const unsigned h = (syndrome >> 12) & 0x0F;
        const bool oddParity = __builtin_popcount(h) & 1;
        const bool upper = sys == kSysCardBank ? !oddParity : h != 0;  // slots 3 and 4 of the bank
        // Four slots to a bank. For bank 3 and syndrome 1004h, q is 1 and h is 1. On kSysCardBank
        // the odd parity of h picks the lower pair, slot 9; on kSysBank the nonzero h picks the
        // upper pair, slot 11.
        slot = 4 * (bank - 1) + (upper ? (q == 1 ? 3 : 4) : (q == 1 ? 1 : 2));
    } else if (f_.ProductType == kSimmProductType || OneOf(raw, kDimmSlotRaw)) {
        // Bits 3-4 give a, bits 1-2 give b and bit 0 gives e. A location of 0Dh has a = 1, b = 2
        // and e = 1, which FormatEccDimmSlot turns into slot 3 on a kDimmSlotRaw system when u is
        // 1 to 4.
        a = int((location >> 3) & 3);
        b = int((location >> 1) & 3);
        if (OneOf(raw, kDimmSlotRaw)) {
            u = int(EntrySelection(module));
            e = int(location & 1);
        } else {
            u = int(EntryNumber(module));
        }
    } else if (raw == kRawUnitSlots) {
        u = int(location & 7);
    } else {
        bank = int(EntrySelection(module));
    }

    std::string detail;
    if (sys == kSysAddressedSlots) {
        detail = Format("%s %d", reporter_.LoadString(kTextDimmSlot).c_str(), slot);
    } else if (sys == kSysCardBank) {
        detail = Format("%s %d, %s %d, %s %d", reporter_.LoadString(kTextBank).c_str(), bank,
                        reporter_.LoadString(kTextDimmSlot).c_str(), slot, reporter_.LoadString(kTextCard).c_str(),
                        card);
    } else if (sys == kSysBank) {
        detail = Format("%s %d, %s %d", reporter_.LoadString(kTextBank).c_str(), bank,
                        reporter_.LoadString(kTextDimmSlot).c_str(), slot);
    } else if (OneOf(raw, kEccDimmRaw) || f_.ProductType == kSimmProductType) {
        detail = FormatEccDimmSlot(a, b, u, e);
    } else if (OneOf(raw, kSlotPairRaw)) {
        // Undoes the halving done in FormatErrorLocation: number 3 was odd and selected
        // modules[1], and if that entry is bank 2 the slot is again 3.
        detail = Format("%s %d", reporter_.LoadString(kTextMemorySlot).c_str(), odd ? 2 * bank - 1 : 2 * bank);
    } else {
        detail = FormatEccSimmSlot(bank, syndrome);
    }
    line += ", " + detail;
    post(line);
    return line;
}

// Finds the module for a location and writes its line to text, which must hold kLocationTextSize
// characters. The steps depend on their order: the adjustments to ProductType and RowMode come
// before the searches that read them, and the match is stored before the line is composed.
void MemoryModelControl::FormatErrorLocation(uint32_t location, char* text) {
    const uint16_t raw = f_.RawSystemId, sys = f_.SystemId;
    bool odd = false, valid = true;

    // 1. A module number of the first board: search by the module's end.
    if (OneOf(raw, kModuleNumberRaw) || OneOf(sys, kModuleNumberSys)) {
        // Signed and wider than the location, so that a reported number of 0 becomes -1 in the
        // pair arithmetic and is refused, instead of wrapping to a huge index.
        int64_t n = location;
        const BoardEntry* first = f_.Boards && f_.Boards[0].nameId ? &f_.Boards[0] : nullptr;
        if (OneOf(raw, kSlotPairRaw)) {
            // With four modules, numbers 5 to 8 are folded onto 1 to 4. Two numbers then share a
            // module: 7 becomes 3, is odd and selects index 1.
            if (first && first->moduleCount == 4 && n > 4) n -= 4;
            odd = (n & 1) != 0;
            n = (n + (n & 1)) / 2 - 1;
        }
        if (first && first->modules && n >= 0 && n < first->moduleCount)
            location = uint32_t(first->modules[n].end) << 16;
        else
            valid = false;  // not a module of the first board
    }

    // 2. Split the location.
    const uint16_t address64K = static_cast<uint16_t>(location >> 16);
    text[0] = 0;
    f_.FailingBoard = nullptr;
    f_.FailingModule = nullptr;

    // 3. Whether the map is used.
    const bool useMap = f_.BiosSignatureKind != 0 || (raw & 0xFFF3) == 0x10 || (raw & 0xFFF3) == 0x11 ||
                        (raw & 0xFFF0) == 0x20 || (raw & 0xFFF0) == 0x30 || (raw & 0xFFF0) == 0x40;

    // 4. Adjustments that stay in the test.
    if (raw == kRawProductOverride) f_.ProductType = kOverrideProductType;
    // Turning RowMode off skips the row search, makes ModuleContainsAddress compare start and end,
    // and drops the register line from an undetermined result.
    if (OneOf(sys, kNoRowModeSys) || OneOf(raw, kNoRowModeRaw)) f_.RowMode = 0;

    // 5. The search.
    Match m;
    bool matched = false;
    if (useMap) {
        uint16_t row = 0;
        // The row register is tried first; the address is the fallback when the register is 0 or
        // no module holds the row.
        if (f_.RowMode && RowFromRegister(row)) matched = MatchModuleByRow(row, m);
        if (!matched && valid) matched = MatchModuleByAddress(address64K, m);
    } else if (SearchedWithoutMap(f_.ProductType)) {
        matched = valid && MatchModuleByAddress(address64K, m);
    } else {
        return;  // no location is known for this product
    }
    if (matched) {
        f_.FailingBoard = m.board;
        f_.FailingModule = m.module;
    }

    // 6. The line.
    const std::string line = ComposeLocationText(matched, location, odd);
    dlerr::copy_text(text, kLocationTextSize, line.c_str());
}

}  // namespace memmodel
