/*
 * Reads the tables that the simulated ROM leaves in memory and checks them as a driver would find
 * them. Small helpers look for a four-character signature on 16-byte boundaries, add up a table's
 * bytes and split the SMBIOS table into its structures. The tests first locate a header, then
 * follow the addresses and lengths it holds and compare them with the machine's own layout.
 * Further machines lack a table, hold a broken one or carry an optional PCI routing table.
 */
#include <cstring>
#include <string>
#include <vector>

#include "sim_test.h"

namespace {

// Adds the bytes modulo 256. A sound table gives 0, because its checksum byte makes up the
// difference; a total of 1F0h, say, would count as F0h and fail.
uint8_t sum(sim::PhysMemory& m, uint32_t at, size_t len) {
    uint8_t s = 0;
    for (size_t i = 0; i < len; ++i) s = static_cast<uint8_t>(s + m.byte(static_cast<uint32_t>(at + i)));
    return s;
}

bool anchor_at(sim::PhysMemory& m, uint32_t at, const char* sig) {
    return std::memcmp(m.at(at, 4), sig, 4) == 0;
}

// The first paragraph from F0000h upwards holding the signature; 0 if none.
uint32_t scan_up(sim::PhysMemory& m, const char* sig) {
    // The signatures stand on 16-byte boundaries, so other addresses need no look. As the scan
    // starts at F0000h, a result of 0 cannot be a real address.
    for (uint32_t p = 0xF0000; p < 0x100000; p += 16)
        if (anchor_at(m, p, sig)) return p;
    return 0;
}

// One SMBIOS structure, with its address in machine memory. Fields in the table name a string by a
// number from 1, so string n is strings[n - 1].
struct Structure {
    uint8_t type, length;
    uint32_t at;
    std::vector<std::string> strings;
};

// Walks the table as a careful reader would: bounded by the table length.
std::vector<Structure> walk(sim::PhysMemory& m, uint32_t table, uint32_t length) {
    std::vector<Structure> out;
    uint32_t p = table, end = table + length;
    // A structure needs at least its 4-byte header within the table. The inner loop stops one byte
    // short of the end because it looks at two bytes at a time.
    while (p + 4 <= end) {
        Structure s{m.byte(p), m.byte(p + 1), p, {}};
        uint32_t q = p + s.length;
        std::string cur;
        // Two zeros in a row close the structure, while a single zero closes one string.
        while (q + 1 < end && !(m.byte(q) == 0 && m.byte(q + 1) == 0)) {
            if (m.byte(q)) cur += static_cast<char>(m.byte(q));
            else s.strings.push_back(cur), cur.clear();
            ++q;
        }
        // The last string's own zero is the first of the closing pair, so the loop stops before
        // storing that string. For "AB", 0, "C", 0, 0 the loop stores AB, and C is added here.
        if (!cur.empty()) s.strings.push_back(cur);
        out.push_back(s);
        // Steps over both zeros. A structure without strings has them right behind its formatted
        // part, so the same step fits.
        p = q + 2;
    }
    return out;
}

TEST(RomTables, SmbiosEntryPointAndTableOfTheReference) {
    auto m = simtest::load("reference");
    ASSERT_TRUE(m);
    sim::PhysMemory& mem = m->memory();
    uint32_t ep = scan_up(mem, "_SM_");
    ASSERT_EQ(ep, 0xF0800u);
    EXPECT_EQ(mem.byte(ep + 5), 0x1F);
    EXPECT_EQ(sum(mem, ep, 0x1F), 0);
    EXPECT_TRUE(std::memcmp(mem.at(ep + 0x10, 5), "_DMI_", 5) == 0);
    // The part from "_DMI_" on is 15 bytes long and has a checksum of its own, apart from the sum
    // over all 1Fh bytes.
    EXPECT_EQ(sum(mem, ep + 0x10, 0x0F), 0);
    EXPECT_EQ(mem.get16(ep + 6), 0x0302);  // 2.3, major in the low byte
    uint32_t table = mem.get32(ep + 0x18);
    uint32_t length = mem.get16(ep + 0x16);
    EXPECT_EQ(table, 0xE0000u);

    std::vector<Structure> all = walk(mem, table, length);
    EXPECT_EQ(all.size(), mem.get16(ep + 0x1C));
    ASSERT_GE(all.size(), 8u);
    EXPECT_EQ(all.back().type, 127);
    // The marker takes 6 bytes: a 4-byte header and two zeros.
    EXPECT_EQ(all.back().at + 6, table + length);  // the end marker closes the table
    uint16_t largest = 0;
    // A structure's size includes its strings, so it is measured as the distance to the next
    // start. The last one has no next and is left out.
    for (size_t i = 0; i + 1 < all.size(); ++i)
        largest = std::max<uint16_t>(largest, static_cast<uint16_t>(all[i + 1].at - all[i].at));
    EXPECT_EQ(mem.get16(ep + 8), largest);

    EXPECT_EQ(all[0].type, 0);
    ASSERT_FALSE(all[0].strings.empty());
    // Byte 4 of the BIOS structure is the number of the vendor's string, not the text.
    EXPECT_EQ(all[0].strings[mem.byte(all[0].at + 4) - 1], "Vastel");
    const Structure* system = nullptr;
    const Structure* board = nullptr;
    const Structure* controller = nullptr;
    for (const Structure& s : all) {
        if (s.type == 1) system = &s;
        if (s.type == 2) board = &s;
        if (s.type == 5) controller = &s;
    }
    ASSERT_TRUE(system && board && controller);
    EXPECT_EQ(system->length, 0x19);  // long enough to hold the UUID
    EXPECT_EQ(board->strings[mem.byte(board->at + 5) - 1].substr(0, 4), "0354");
    // A memory controller's size follows its slot count: 16 + 2 per slot.
    EXPECT_EQ(controller->length, 0x10 + 2 * mem.byte(controller->at + 0x0E));
}

TEST(RomTables, FirmwareHeadersOfTheReference) {
    auto m = simtest::load("reference");
    ASSERT_TRUE(m);
    sim::PhysMemory& mem = m->memory();
    // BIOS32: found scanning down from FFFF0h, as the driver does.
    uint32_t b32 = 0;
    for (uint32_t p = 0xFFFF0; p >= 0xF0010 && !b32; p -= 16)
        if (anchor_at(mem, p, "_32_")) b32 = p;
    ASSERT_NE(b32, 0u);
    // The header gives its length in units of 16 bytes, so 1 matches the 16 bytes summed below.
    EXPECT_EQ(mem.byte(b32 + 9), 1);
    EXPECT_EQ(sum(mem, b32, 16), 0);
    EXPECT_EQ(mem.get32(b32 + 4), m->layout().bios32_entry);

    uint32_t pnp = scan_up(mem, "$PnP");
    ASSERT_NE(pnp, 0u);
    EXPECT_EQ(mem.byte(pnp + 5), 0x21);
    EXPECT_EQ(sum(mem, pnp, 0x21), 0);
    // The protected-mode entry is stored in two parts, a 32-bit base at 19 and a 16-bit offset at
    // 17.
    EXPECT_EQ(mem.get32(pnp + 19) + mem.get16(pnp + 17), m->layout().pnp_entry);
    EXPECT_EQ(mem.get32(pnp + 19), 0xF0000u);

    // "!SIT" behind its pointer at F000:8026, chain ended by type 0.
    uint16_t ptr = mem.get16(0xF8026);
    // The pointer is an offset in segment F000h, so the segment's base has to be added.
    ASSERT_TRUE(anchor_at(mem, 0xF0000 + ptr, "!SIT"));
    uint32_t e = 0xF0000 + ptr + 4;
    std::vector<uint8_t> types;
    while (mem.byte(e) != 0) {
        types.push_back(mem.byte(e));
        // An entry is a type byte, a length byte and its data. The length leaves out the first
        // two, so an entry of length 4 puts the next one 6 bytes on.
        e += mem.byte(e + 1) + 2u;
    }
    EXPECT_EQ(types, (std::vector<uint8_t>{0x01, 0x81, 0x02}));

    EXPECT_TRUE(std::memcmp(mem.at(0xFFFD9, 4), "EISA", 4) == 0);
    // Vectors 15h and 1Ah lead to their handlers, the rest to the dummy one.
    EXPECT_EQ(mem.get16(0x15 * 4 + 2), 0xF000);
    EXPECT_EQ(0xF0000u + mem.get16(0x15 * 4), sim::RomLayout::kInt15);
    EXPECT_EQ(0xF0000u + mem.get16(0x1A * 4), sim::RomLayout::kInt1A);
    EXPECT_EQ(0xF0000u + mem.get16(0x10 * 4), sim::RomLayout::kDummyInt);
    EXPECT_EQ(mem.get16(0x400), 0x3F8);
    // The word at 413h is the conventional memory in KB, one short of the full 640.
    EXPECT_EQ(mem.get16(0x413), 639);
}

TEST(RomTables, FixturesLackOrBreakWhatTheySay) {
    auto none = simtest::load("no-smbios");
    ASSERT_TRUE(none);
    EXPECT_EQ(scan_up(none->memory(), "_SM_"), 0u);
    auto no32 = simtest::load("no-bios32");
    ASSERT_TRUE(no32);
    for (uint32_t p = 0xF0000; p < 0x100000; p += 16) ASSERT_FALSE(anchor_at(no32->memory(), p, "_32_"));
    EXPECT_EQ(no32->layout().bios32_entry, 0u);
    auto nopnp = simtest::load("no-pnp");
    ASSERT_TRUE(nopnp);
    EXPECT_EQ(scan_up(nopnp->memory(), "$PnP"), 0u);

    auto bad = simtest::load("corrupt-smbios");
    ASSERT_TRUE(bad);
    sim::PhysMemory& mem = bad->memory();
    uint32_t ep = scan_up(mem, "_SM_");
    ASSERT_NE(ep, 0u);
    EXPECT_EQ(mem.get16(ep + 0x1C), 40);  // more than the table holds
    EXPECT_EQ(mem.get16(ep + 0x16), 96);  // shorter than the structures
    EXPECT_EQ(sum(mem, ep, 0x1F), 0);     // the entry point itself is sound
    // The second structure follows the first's 6 formatted bytes, its two
    // strings and the closing zero; its length byte is below its header.
    EXPECT_EQ(mem.byte(0xE0000 + 6 + 7 + 6 + 1 + 1), 2);

    auto sums = simtest::build("smbios-checksum bad\nbios32-checksum bad\npnp-checksum bad\n");
    ASSERT_TRUE(sums);
    // The signature is intact, so the scan still finds the header; just the sum is off.
    EXPECT_NE(sum(sums->memory(), scan_up(sums->memory(), "_SM_"), 0x1F), 0);
    EXPECT_NE(sum(sums->memory(), 0xFD000, 16), 0);
    EXPECT_NE(sum(sums->memory(), scan_up(sums->memory(), "$PnP"), 0x21), 0);
}

TEST(RomTables, PirTableWhenAsked) {
    auto m = simtest::build("pir-table 0xFDF00\nirq-route 00:03 slot=1 a=0x61:0xDEB8\nirq-route 00:04 slot=2\n");
    ASSERT_TRUE(m);
    sim::PhysMemory& mem = m->memory();
    ASSERT_TRUE(anchor_at(mem, 0xFDF00, "$PIR"));
    uint16_t size = mem.get16(0xFDF06);
    // The table is a 32-byte header and 16 bytes for each of the two routes, 64 in all.
    EXPECT_EQ(size, 32 + 2 * 16);
    EXPECT_EQ(sum(mem, 0xFDF00, size), 0);
    // The first route starts behind the header. Its byte 1 is device 3 shifted left by 3, 18h,
    // byte 2 the link given as a= and byte 14 the slot.
    EXPECT_EQ(mem.byte(0xFDF00 + 32 + 1), 0x03 << 3);
    EXPECT_EQ(mem.byte(0xFDF00 + 32 + 2), 0x61);
    EXPECT_EQ(mem.byte(0xFDF00 + 32 + 14), 1);
}

}  // namespace
