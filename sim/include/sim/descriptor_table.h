// The processor's global descriptor table, as the kernel lends entries of
// it: selectors are allocated and released, descriptors read and written.
// ROM code called by the machine reaches memory through it: a selector's
// base is a 32-bit linear address (a process address below 4 GiB, which is
// where the machine's memory and the callers' low buffers live).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace sim {

class DescriptorTable {
public:
    static constexpr unsigned kEntries = 8192;

    // `free_order` is the order in which selectors are lent (the description
    // can fragment it); empty lends 0100h, 0108h, ... 03F8h.
    explicit DescriptorTable(const std::vector<uint16_t>& free_order = {});

    // NT statuses (platform/hardware.h).
    uint32_t allocate(uint16_t* selector);
    uint32_t release(uint16_t selector);
    uint32_t get(uint16_t selector, uint8_t descriptor[8]) const;
    uint32_t set(uint16_t selector, const uint8_t descriptor[8]);
    bool lent(uint16_t selector) const { return lent_.count(selector & 0xFFF8) != 0; }
    size_t lent_count() const { return lent_.size(); }

    struct Segment {
        uint32_t base = 0;
        uint32_t limit = 0;   // last valid offset
        bool present = false;
        bool code = false;
        bool big = false;     // default size 32 bits
    };
    // The segment a selector names; false for a null, out-of-range or
    // not-present descriptor.
    bool segment(uint16_t selector, Segment* out) const;
    // Resolves selector:offset for len bytes to a linear address, checking
    // the segment's limit.
    bool resolve(uint16_t selector, uint32_t offset, uint32_t len, uint32_t* linear) const;

    static std::array<uint8_t, 8> make(uint32_t base, uint32_t limit, uint8_t access, uint8_t flags);

private:
    std::vector<std::array<uint8_t, 8>> entries_;
    std::vector<uint16_t> free_;  // next to lend at the back
    std::set<uint16_t> lent_;
};

}  // namespace sim
