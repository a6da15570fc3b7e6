// The maker's system information table ("!SIT"): a chain of type, length,
// data entries in the system ROM, copied once into the low arena.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hw/memory_span.h"
#include "hw/smbios_index.h"
#include "platform/memory.h"
#include "zvx_util.h"

namespace {

using zvx::hw::IndexEntry;

constexpr uint16_t kRomSegment = 0xF000;
constexpr uint16_t kPointerOffset = 0x8026;
constexpr uint32_t kSegmentSize = 0x10000;
constexpr uint32_t kEntryHeader = 2;
constexpr uint8_t kTypeEnd = 0;
// Type 0xFF asks for the entry of type 0x81.
constexpr uint8_t kTypeAlias = 0xFF;
constexpr uint8_t kTypeAliased = 0x81;

struct State {
    std::mutex mutex;
    bool found = false;
    uint8_t* copy = nullptr;
    uint16_t total = 0;
    IndexEntry* index = nullptr;
    uint16_t count = 0;
};

State& state() {
    static State s;
    return s;
}

void release(State& s) {
    if (s.copy) plat::low_free(s.copy);
    std::free(s.index);
    s.found = false;
    s.copy = nullptr;
    s.total = 0;
    s.index = nullptr;
    s.count = 0;
}

// The ROM segment's bytes: from one mapping of the whole segment, else a
// peek each.
class RomSegment {
public:
    RomSegment() : span_(uint32_t(kRomSegment) * 16, kSegmentSize) {}
    uint8_t byte(uint32_t offset) const {
        if (span_.holds(base() + offset, 1)) return *span_.at(base() + offset);
        return Zvx_PeekByte(kRomSegment, static_cast<uint16_t>(offset));
    }
    uint16_t word(uint32_t offset) const {
        if (!span_.holds(base() + offset, 2)) return Zvx_PeekWord(kRomSegment, static_cast<uint16_t>(offset));
        const uint8_t* p = span_.at(base() + offset);
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    void copy(uint32_t offset, uint32_t length, uint8_t* out) const {
        if (span_.holds(base() + offset, length)) {
            std::memcpy(out, span_.at(base() + offset), length);
            return;
        }
        for (uint32_t i = 0; i < length; ++i) out[i] = byte(offset + i);
    }

private:
    static constexpr uint32_t base() { return uint32_t(kRomSegment) * 16; }
    zvx::hw::MemorySpan span_;
};

bool signature_at(const RomSegment& rom, uint16_t offset) {
    static constexpr char kSignature[] = "!SIT";
    if (offset > kSegmentSize - 4) return false;
    for (uint16_t i = 0; i < 4; ++i)
        if (rom.byte(offset + i) != uint8_t(kSignature[i])) return false;
    return true;
}

}  // namespace

extern "C" {

int32_t InitializeSITInfo(void) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    release(s);
    const RomSegment rom;
    const uint16_t pointer = rom.word(kPointerOffset);
    if (pointer == 0 || !signature_at(rom, pointer)) return 0;
    s.found = true;

    // The chain ends at a type of 0 or at the end of the ROM segment,
    // whichever comes first; an entry cut off by the segment's end is not
    // part of it.
    const uint32_t start = pointer + 4u;
    uint32_t pos = start;
    uint32_t total = 0;
    uint32_t count = 0;
    while (pos + kEntryHeader <= kSegmentSize) {
        const uint8_t type = rom.byte(pos);
        if (type == kTypeEnd) break;
        const uint32_t size = kEntryHeader + rom.byte(pos + 1);
        if (pos + size > kSegmentSize) break;
        ++count;
        total += size;
        pos += size;
    }

    uint8_t* copy = static_cast<uint8_t*>(plat::low_alloc(total ? total : 1));
    IndexEntry* index = static_cast<IndexEntry*>(std::calloc(count ? count : 1, sizeof(IndexEntry)));
    if (!copy || !index) {
        if (copy) plat::low_free(copy);
        std::free(index);
        return 0;
    }
    rom.copy(start, total, copy);

    // The copy is walked by its own bytes, which need not be those the
    // first walk read; it never leaves the copy.
    uint32_t n = 0;
    for (uint32_t at = 0; n < count && at + kEntryHeader <= total; ++n) {
        const uint32_t size = kEntryHeader + copy[at + 1];
        if (copy[at] == kTypeEnd || at + size > total) break;
        index[n] = IndexEntry{copy[at], plat::low_addr(copy + at), copy[at + 1]};
        at += size;
    }
    s.copy = copy;
    s.total = static_cast<uint16_t>(total);
    s.index = index;
    s.count = static_cast<uint16_t>(n);
    return 1;
}

void UninitializeSITInfo(void) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    release(s);
}

uint8_t* GetSITStructPtr(uint8_t type) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (type == kTypeAlias) type = kTypeAliased;
    for (uint16_t n = 0; n < s.count; ++n)
        if (s.index[n].type == type) return plat::from_low_addr<uint8_t>(s.index[n].address);
    return nullptr;
}

bool GetSITStatus(void) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.found;
}

}  // extern "C"
