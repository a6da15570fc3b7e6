// The SMBIOS structure table, copied once from the firmware's memory below
// 1 MiB, and lookups in the copy. The copy lives in the low arena: its
// structures' addresses travel in 32-bit index fields.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hw/memory_span.h"
#include "hw/smbios_index.h"
#include "hw/smbios_lookup.h"
#include "platform/memory.h"
#include "zvx_util.h"

namespace zvx::hw {
namespace {

constexpr uint16_t kScanFirstSegment = 0xF000;
constexpr uint16_t kScanLastSegment = 0xFFFF;
constexpr uint16_t kEpVersion = 0x06;
constexpr uint16_t kEpTableLength = 0x16;
constexpr uint16_t kEpTableAddress = 0x18;
constexpr uint16_t kEpStructureCount = 0x1C;
// SMBIOS 2.1 tables count their structures in the low byte only.
constexpr uint16_t kVersion21 = 0x0102;
constexpr uint32_t kRealModeLimit = 0x100000;

constexpr uint8_t kTypeUnfilled = 127;
// Type, length and handle: a length byte below this is no structure.
constexpr uint8_t kHeaderLength = 4;
// Type 5 (memory controller) is walked by its slot count, not its length.
constexpr uint8_t kTypeMemoryController = 5;
constexpr uint32_t kMemoryControllerFixed = 16;
constexpr uint32_t kMemoryControllerSlotCount = 14;

struct State {
    std::mutex mutex;
    bool sought = false;
    uint8_t* copy = nullptr;  // low arena
    uint32_t length = 0;
    IndexEntry* index = nullptr;
    uint32_t count = 0;
    uint16_t version = 0;
};

State& state() {
    static State s;
    return s;
}

const char kEmpty[] = "";

uint8_t peek_physical(uint32_t address) {
    address %= kRealModeLimit;
    return Zvx_PeekByte(static_cast<uint16_t>(address / 16), static_cast<uint16_t>(address % 16));
}

uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A word of the scanned area: from its span where it holds it, else peeked.
uint16_t scan_word(const MemorySpan& area, uint16_t segment, uint16_t offset) {
    const uint32_t address = uint32_t(segment) * 16 + offset;
    return area.holds(address, 2) ? word_at(area.at(address)) : Zvx_PeekWord(segment, offset);
}

bool anchor_at(const MemorySpan& area, uint16_t segment) {
    const uint32_t address = uint32_t(segment) * 16;
    if (area.holds(address, 4)) {
        const uint8_t* p = area.at(address);
        return p[0] == '_' && p[1] == 'S' && p[2] == 'M' && p[3] == '_';
    }
    return Zvx_PeekWord(segment, 0) == ('_' | 'S' << 8) && Zvx_PeekWord(segment, 2) == ('M' | '_' << 8);
}

// The table's bytes, read on from 1 MiB at its start: a span up to 1 MiB
// and one from 0, each in one request where the driver maps it.
void copy_table(uint32_t address, uint32_t length, uint8_t* copy) {
    uint32_t done = 0;
    while (done < length) {
        const uint32_t from = (address + done) % kRealModeLimit;
        const uint32_t n = std::min(length - done, kRealModeLimit - from);
        const MemorySpan span(from, n);
        if (span.holds(from, n)) std::memcpy(copy + done, span.at(from), n);
        else
            for (uint32_t i = 0; i < n; ++i) copy[done + i] = peek_physical(from + i);
        done += n;
    }
}

// Every position and every read stays inside the copy; a table whose last
// structure runs past its end is walked as far as it is whole.
void walk(State& s) {
    uint32_t pos = 0;
    for (uint32_t n = 0; n < s.count; ++n) {
        if (pos + 2 > s.length) return;
        const uint8_t* p = s.copy + pos;
        const uint8_t type = p[0];
        const uint8_t formatted = p[1];
        uint32_t next;
        if (formatted < kHeaderLength || pos + formatted > s.length) return;
        if (type == kTypeMemoryController) {
            if (pos + kMemoryControllerSlotCount >= s.length) return;
            next = pos + kMemoryControllerFixed + 2u * p[kMemoryControllerSlotCount];
            if (next + 2 <= s.length && word_at(s.copy + next) == 0) next += 2;
        } else {
            next = pos + formatted;
            while (next + 2 <= s.length && word_at(s.copy + next) != 0) ++next;
            if (next + 2 > s.length) next = s.length;
            else next += 2;
        }
        s.index[n] = IndexEntry{type, plat::low_addr(p), formatted};
        pos = next;
    }
}

void release(State& s) {
    if (s.copy) plat::low_free(s.copy);
    std::free(s.index);
    s.copy = nullptr;
    s.index = nullptr;
    s.length = 0;
    s.count = 0;
    s.version = 0;
}

// Called with the state locked. True when a table was copied.
bool seek(State& s) {
    s.sought = true;
    const uint32_t first = uint32_t(kScanFirstSegment) * 16;
    const MemorySpan area(first, kRealModeLimit - first);
    uint32_t segment = kScanFirstSegment;
    for (; segment <= kScanLastSegment; ++segment)
        if (anchor_at(area, static_cast<uint16_t>(segment))) break;
    if (segment > kScanLastSegment) return false;

    const uint16_t seg = static_cast<uint16_t>(segment);
    const uint16_t version = scan_word(area, seg, kEpVersion);
    const uint32_t length = scan_word(area, seg, kEpTableLength);
    const uint32_t address =
        scan_word(area, seg, kEpTableAddress) | uint32_t(scan_word(area, seg, kEpTableAddress + 2)) << 16;
    uint32_t count = scan_word(area, seg, kEpStructureCount);
    if (version == kVersion21) count &= 0xFF;

    // One spare byte, so that an empty table still has a copy to point into.
    uint8_t* copy = static_cast<uint8_t*>(plat::low_alloc(length + 1));
    IndexEntry* index = static_cast<IndexEntry*>(std::calloc(count ? count : 1, sizeof(IndexEntry)));
    if (!copy || !index) {
        if (copy) plat::low_free(copy);
        std::free(index);
        return false;
    }
    for (uint32_t n = 0; n < count; ++n) index[n] = IndexEntry{kTypeUnfilled, 0, 0};
    copy_table(address, length, copy);
    copy[length] = 0;
    s.copy = copy;
    s.length = length;
    s.index = index;
    s.count = count;
    s.version = version;
    walk(s);
    return true;
}

void seek_once(State& s) {
    if (!s.sought) seek(s);
}

bool in_copy(const State& s, const uint8_t* p) {
    return s.copy && p >= s.copy && p < s.copy + s.length;
}

}  // namespace

bool smbios_table_held() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.copy != nullptr;
}

}  // namespace zvx::hw

namespace zvx {

bool smbios_bios_vendor(std::string* vendor) {
    constexpr uint8_t kBiosInformation = 0;
    constexpr uint8_t kVendorString = 0x04;
    if (vendor) vendor->clear();
    const uint8_t* bios = FindFirstSMBiosStructure(kBiosInformation);
    // Only structures whose formatted area lies whole in the copy are indexed.
    if (!bios || bios[1] <= kVendorString) return false;
    if (vendor) *vendor = GetSMBiosString(bios, bios[kVendorString]);
    return true;
}

}  // namespace zvx

using zvx::hw::IndexEntry;

extern "C" {

int32_t InitializeSMBiosInfo(void) {
    auto& s = zvx::hw::state();
    std::lock_guard lock(s.mutex);
    if (s.sought) return 0;
    return zvx::hw::seek(s) ? 1 : 0;
}

void UninitializeSMBiosInfo(void) {
    auto& s = zvx::hw::state();
    std::lock_guard lock(s.mutex);
    zvx::hw::release(s);
    s.sought = false;
}

uint8_t* FindFirstSMBiosStructure(uint8_t type) {
    auto& s = zvx::hw::state();
    std::lock_guard lock(s.mutex);
    zvx::hw::seek_once(s);
    for (uint32_t n = 0; n < s.count; ++n)
        if (s.index[n].type == type && s.index[n].address) return plat::from_low_addr<uint8_t>(s.index[n].address);
    return nullptr;
}

uint8_t* FindNextSMBiosStructure(uint8_t type, const uint8_t* structure) {
    auto& s = zvx::hw::state();
    std::lock_guard lock(s.mutex);
    if (!zvx::hw::in_copy(s, structure)) return nullptr;
    const uint32_t address = plat::low_addr(structure);
    uint32_t n = 0;
    while (n < s.count && s.index[n].address != address) ++n;
    for (++n; n < s.count; ++n)
        if (s.index[n].type == type && s.index[n].address) return plat::from_low_addr<uint8_t>(s.index[n].address);
    return nullptr;
}

// Only structures of the copy have strings to give; every scan ends at the
// copy's end, and a string cut off there reads as empty.
const char* GetSMBiosString(const uint8_t* structure, uint8_t number) {
    auto& s = zvx::hw::state();
    std::lock_guard lock(s.mutex);
    if (number == 0 || !zvx::hw::in_copy(s, structure)) return zvx::hw::kEmpty;
    const uint8_t* end = s.copy + s.length;
    if (end - structure < 2 || structure[1] > end - structure) return zvx::hw::kEmpty;
    const uint8_t* p = structure + structure[1];
    for (uint8_t i = 1; i < number; ++i) {
        if (p >= end || *p == 0) return zvx::hw::kEmpty;
        p = static_cast<const uint8_t*>(std::memchr(p, 0, end - p));
        if (!p) return zvx::hw::kEmpty;
        ++p;
    }
    if (p >= end || !std::memchr(p, 0, end - p)) return zvx::hw::kEmpty;
    return reinterpret_cast<const char*>(p);
}

uint16_t GetSMBiosVersion(void) {
    auto& s = zvx::hw::state();
    std::lock_guard lock(s.mutex);
    return s.version;
}

}  // extern "C"
