/*
 * Models a global descriptor table of 8-byte x86 segment descriptors and lends its selectors. The
 * constructor fills the fixed entries and a stack of free selectors; allocate and release move
 * selectors between that stack and the lent set. A borrower fills its entry through set, after
 * which segment decodes it and resolve turns selector and offset into a linear address. A selector
 * shifted right by 3 is the index of its entry.
 */
#include "sim/descriptor_table.h"

#include <algorithm>
#include <cstring>

#include "platform/hardware.h"

namespace sim {

// Base and limit are scattered as the processor expects. The limit has 20 bits, its top four
// sharing byte 6 with the flags: limit 0xFFFFF with flags 0xC0 makes that byte 0xCF.
std::array<uint8_t, 8> DescriptorTable::make(uint32_t base, uint32_t limit, uint8_t access, uint8_t flags) {
    return {static_cast<uint8_t>(limit), static_cast<uint8_t>(limit >> 8), static_cast<uint8_t>(base),
            static_cast<uint8_t>(base >> 8), static_cast<uint8_t>(base >> 16), access,
            static_cast<uint8_t>((flags & 0xF0) | ((limit >> 16) & 0x0F)), static_cast<uint8_t>(base >> 24)};
}

DescriptorTable::DescriptorTable(const std::vector<uint16_t>& free_order) : entries_(kEntries) {
    entries_[0x08 >> 3] = make(0, 0xFFFFF, 0x9B, 0xC0);   // flat code
    entries_[0x10 >> 3] = make(0, 0xFFFFF, 0x93, 0xC0);   // flat data
    entries_[0x40 >> 3] = make(0x400, 0xFFFF, 0x93, 0x00);  // the BIOS data area, as ROM code expects at 40h
    entries_[0x48 >> 3] = make(0, 0xFFFF, 0x93, 0x00);
    std::vector<uint16_t> order = free_order;
    if (order.empty())
        for (uint16_t s = 0x100; s <= 0x3F8; s = static_cast<uint16_t>(s + 8)) order.push_back(s);
    // Pushed in reverse because allocate takes from the back, so the first selector listed is the
    // first one lent.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        uint16_t s = static_cast<uint16_t>(*it & 0xFFF8);
        if (s >= 0x80 && (s >> 3) < kEntries) free_.push_back(s);  // the system's own entries are never lent
    }
}

// The entry is cleared, so segment refuses the selector until set stores a present descriptor. The
// selector released last is lent again first.
uint32_t DescriptorTable::allocate(uint16_t* selector) {
    if (free_.empty()) return plat::kStatusSelectorNotAvailable;
    uint16_t s = free_.back();
    free_.pop_back();
    lent_.insert(s);
    entries_[s >> 3] = {};
    *selector = s;
    return plat::kStatusSuccess;
}

uint32_t DescriptorTable::release(uint16_t selector) {
    uint16_t s = static_cast<uint16_t>(selector & 0xFFF8);
    // Fails for a selector that is not on loan, so a second release does not put it on the free
    // stack again.
    if (!lent_.erase(s)) return plat::kStatusUnsuccessful;
    entries_[s >> 3] = {};
    free_.push_back(s);
    return plat::kStatusSuccess;
}

uint32_t DescriptorTable::get(uint16_t selector, uint8_t descriptor[8]) const {
    if (selector & 4) return plat::kStatusUnsuccessful;  // a local-table selector
    std::memcpy(descriptor, entries_[selector >> 3].data(), 8);
    return plat::kStatusSuccess;
}

// Does not require a loan: the wiring step uses it to give the fixed selector 40h its real base.
// The null entry stays zero.
uint32_t DescriptorTable::set(uint16_t selector, const uint8_t descriptor[8]) {
    if ((selector & 4) || (selector >> 3) == 0) return plat::kStatusUnsuccessful;
    std::memcpy(entries_[selector >> 3].data(), descriptor, 8);
    return plat::kStatusSuccess;
}

bool DescriptorTable::segment(uint16_t selector, Segment* out) const {
    if ((selector & 4) || (selector >> 3) == 0) return false;
    const auto& d = entries_[selector >> 3];
    Segment s;
    s.present = (d[5] & 0x80) != 0;
    if (!s.present) return false;
    s.base = uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16 | uint32_t(d[7]) << 24;
    s.limit = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[6] & 0x0F) << 16;
    // With this bit set the limit counts 4 KB pages: 0xFFFFF becomes 0xFFFFFFFF, the whole 4 GB.
    if (d[6] & 0x80) s.limit = s.limit << 12 | 0xFFF;
    // Both bits are needed: access 0x9B gives 0x18 and is code, 0x93 gives 0x10 and is data.
    s.code = (d[5] & 0x18) == 0x18;
    s.big = (d[6] & 0x40) != 0;
    *out = s;
    return true;
}

bool DescriptorTable::resolve(uint16_t selector, uint32_t offset, uint32_t len, uint32_t* linear) const {
    Segment s;
    if (!segment(selector, &s)) return false;
    if (len == 0) len = 1;
    // The limit is the last valid offset. With limit 0xFFFF and offset 0xFFFE, two bytes pass and
    // three fail. Testing offset first keeps the subtraction from wrapping.
    if (offset > s.limit || len - 1 > s.limit - offset) return false;
    uint64_t lin = uint64_t(s.base) + offset;
    // A range that would run past 4 GB is refused, not wrapped to address 0.
    if (lin + len > 0x100000000ull) return false;
    *linear = static_cast<uint32_t>(lin);
    return true;
}

}  // namespace sim
