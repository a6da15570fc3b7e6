// The chip's DMA of solicited read data: where the SCSI exchange table
// entry of the exchange says, and never past what the entry or the command
// allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/fc_chip.h"
#include "sim/phys_memory.h"

namespace fcchiptest {

// Places in the chip's 1 MB of memory. Eight table entries take at most 8 * 64 = 512 bytes, so the
// table ends well before the page list, and the list before the data.
constexpr uint32_t kTable = 0x10000, kList = 0x11000, kData = 0x20000, kEntries = 8;
constexpr uint16_t kIo1 = 0xB000, kIo2 = 0xB100;

struct Chip {
    explicit Chip(sim::FcChipDesc::Variant v) : memory(1 << 20), chip(desc(v), memory) {
        chip.port_out(kIo2 + 0x40, 4, kTable);
        // The two variants read this size register differently: the full chip takes the highest
        // index, 7, and the reduced chip the number of entries, 8.
        chip.port_out(kIo2 + 0x44, 4, chip.quorlan() ? kEntries - 1 : kEntries);
    }
    static sim::FcChipDesc desc(sim::FcChipDesc::Variant v) {
        sim::FcChipDesc d;
        d.variant = v;
        d.io1 = kIo1;
        d.io2 = kIo2;
        return d;
    }
    // Entries are 32 bytes on the full chip and 64 on the reduced one: entry 3 of the first is at
    // 0x10060, entry 5 of the second at 0x10140.
    uint32_t entry(uint32_t index) const { return kTable + index * (chip.quorlan() ? 32 : 64); }
    uint32_t word(uint32_t index, uint32_t w) const {
        uint32_t v = 0;
        memory.read(entry(index) + 4 * w, &v, 4);
        return v;
    }
    // Writes just the words given; the rest of the entry keeps what memory held.
    void set(uint32_t index, std::vector<uint32_t> words) { memory.write(entry(index), words.data(), 4 * words.size()); }
    std::vector<uint8_t> bytes(uint32_t at, size_t n) const {
        std::vector<uint8_t> v(n);
        memory.read(at, v.data(), n);
        return v;
    }
    // Must stay declared before chip: members are built in this order, and the chip is constructed
    // on this memory.
    sim::PhysMemory memory;
    sim::FcChip chip;
};

// The step of 7 is odd, so 256 neighbouring bytes all differ and data placed a few bytes off does
// not match. Different seeds keep two blocks apart.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// Pages of a full chip's list, out of order in memory, the first one
// starting 100 bytes before the data.
TEST(FcChipData, TheFullChipFollowsThePageList) {
    Chip c(sim::FcChipDesc::Variant::quorlan);
    // Three pages of 2048 bytes each; the final 1 is no address but the end of the list.
    const uint32_t pages[] = {kData + 0x3000, kData, kData + 0x1800, 1};
    c.memory.write(kList, pages, sizeof pages);
    // Word 4 points to the page list and word 7 is the offset into the first page. Word 1 starts
    // at 0 and counts the bytes placed.
    c.set(3, {0xA0000000u, 0, 0, 0, kList, 0, 0, 100});
    const std::vector<uint8_t> first = pattern(2000, 1), second = pattern(2000, 9);
    // Bit 4000h of the OX_ID marks an exchange with a page list, and the low bits, 3, are the
    // table index. The last argument is the length of the whole command.
    EXPECT_TRUE(c.chip.place_data(0x4003, 0, first, 4000));
    EXPECT_TRUE(c.chip.place_data(0x4003, 2000, second, 4000));
    EXPECT_EQ(c.word(3, 1), 4000u);  // counted in word 1
    // Bytes 0-1947 in the first page after its 100, then the second page.
    std::vector<uint8_t> all(first);
    all.insert(all.end(), second.begin(), second.end());
    // The first page has room for 2048 - 100 = 1948 bytes, the second takes 2048, and the third
    // gets the remaining 4000 - 3996 = 4. The second block is thus split across two pages.
    EXPECT_EQ(c.bytes(kData + 0x3000 + 100, 1948), std::vector<uint8_t>(all.begin(), all.begin() + 1948));
    EXPECT_EQ(c.bytes(kData, 2048), std::vector<uint8_t>(all.begin() + 1948, all.begin() + 3996));
    EXPECT_EQ(c.bytes(kData + 0x1800, 4), std::vector<uint8_t>(all.begin() + 3996, all.end()));
    EXPECT_EQ(c.bytes(kData + 0x1804, 4), std::vector<uint8_t>(4, 0));
    // The list's end, and the command's length, end the transfer.
    const std::vector<uint8_t> past = pattern(2048, 3);
    // The list has room for 1948 + 2048 + 2048 = 6044 bytes, so 44 of these 2048 fit, at 6000 -
    // 3996 = 2004 in the third page. The data still counts as the chip's, hence true.
    EXPECT_TRUE(c.chip.place_data(0x4003, 6000, past, 10000));
    EXPECT_EQ(c.bytes(kData + 0x1800 + 2004, 44), std::vector<uint8_t>(past.begin(), past.begin() + 44));
    EXPECT_EQ(c.bytes(kData + 0x2000, 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(c.word(3, 1), 4000u + 44);
    // Here the command is the limit: from 3990 to 4000 leaves 10 bytes. The count adds up what was
    // placed, even where it lands on earlier data.
    EXPECT_TRUE(c.chip.place_data(0x4003, 3990, pattern(100, 5), 4000));
    EXPECT_EQ(c.word(3, 1), 4000u + 44 + 10);
}

TEST(FcChipData, DataNoEntryClaimsIsNotTheChips) {
    struct Case {
        const char* what;
        sim::FcChipDesc::Variant variant;
        std::vector<uint32_t> entry;
        uint16_t ox_id;
    };
    const auto ql = sim::FcChipDesc::Variant::quorlan, qs = sim::FcChipDesc::Variant::quorslim;
    // Word 0 of A0000000h is accepted in the test above. The first case drops its top bit and the
    // second the bit 20000000h; the next two keep the entry good and spoil the OX_ID instead.
    const Case cases[] = {
        {"an entry made invalid", ql, {0x20000000u, 0, 0, 0, kList}, 0x4002},
        {"a write entry", ql, {0x80000000u, 0xC600, 512, 0xFFFF0000u, 0x1001}, 0x4002},
        {"an OX_ID without the page list's bit", ql, {0xA0000000u, 0, 0, 0, kList}, 0x0002},
        {"an index past the table", ql, {0xA0000000u, 0, 0, 0, kList}, 0x4000 | kEntries},
        {"a reduced chip's write entry", qs, {0x8E020020u, 0, 0, 0, 0xF8000000u}, 0x8002},
        {"a reduced chip's entry made invalid", qs, {0x4E000000u, 0, 0, 0, 0x80000000u}, 0x8002},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chip c(k.variant);
        const uint32_t pages[] = {kData, 1};
        c.memory.write(kList, pages, sizeof pages);
        // The mask leaves the index. For index 8 the good entry is written just behind the table,
        // at 0x10100, so the table's size is what has to refuse it.
        c.set(k.ox_id & 0x3FFF, k.entry);
        EXPECT_FALSE(c.chip.place_data(k.ox_id, 0, pattern(64, 1), 512));
        EXPECT_EQ(c.bytes(kData, 64), std::vector<uint8_t>(64, 0));
    }
}

// The reduced chip's one descriptor bounds the data; the count is word 7.
TEST(FcChipData, TheReducedChipFillsItsDescriptor) {
    Chip c(sim::FcChipDesc::Variant::quorslim);
    std::vector<uint32_t> e(16, 0);
    e[0] = 0xCE000000u;
    e[4] = 0x80000000u;
    // The data descriptor: words 9 and 10 both hold the length, 1000, and word 11 the address.
    e[9] = 1000;
    e[10] = 1000;
    e[11] = kData;
    c.set(5, e);
    const std::vector<uint8_t> data = pattern(600, 4);
    EXPECT_TRUE(c.chip.place_data(0x8005, 0, data, 1000));
    // 600 bytes are offered at 600 but 400 are left, so the tail is dropped and the call still
    // returns true.
    EXPECT_TRUE(c.chip.place_data(0x8005, 600, data, 1000));
    EXPECT_EQ(c.word(5, 7), 1000u);
    EXPECT_EQ(c.bytes(kData, 600), data);
    EXPECT_EQ(c.bytes(kData + 600, 400), std::vector<uint8_t>(data.begin(), data.begin() + 400));
    EXPECT_EQ(c.bytes(kData + 1000, 16), std::vector<uint8_t>(16, 0));
}

}  // namespace fcchiptest
