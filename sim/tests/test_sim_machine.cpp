/*
 * Checks a simulated PC from the outside: each test makes its own machine, from a named
 * description or from description text, then drives its ports, CMOS, memory and descriptor table
 * and compares what reads back. No state passes between tests, but within one the order of calls
 * matters, since earlier writes select registers or set up cells for later reads. ASSERT guards
 * whatever the following lines dereference or build on, EXPECT the rest.
 */
#include <cstring>

#include "sim_test.h"

namespace {

TEST(SimMachine, PortBusWidthsAndUnclaimedPorts) {
    auto m = simtest::load("reference");
    ASSERT_TRUE(m);
    uint32_t v = 0;
    // No model claims this port, so the read succeeds with all bits set across the width asked
    // for, as on a floating bus.
    ASSERT_TRUE(m->port_read(0x3333, 1, &v));
    EXPECT_EQ(v, 0xFFu);
    ASSERT_TRUE(m->port_read(0x3333, 4, &v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    // Widths other than 1, 2 and 4 are refused, unlike an unclaimed port, which still answers.
    EXPECT_FALSE(m->port_read(0x70, 3, &v));
    EXPECT_FALSE(m->port_write(0x70, 0, 0));
    // Mechanism 1 through the machine's ports.
    ASSERT_TRUE(m->port_write(0xCF8, 4, 0x80000000u | (3 << 11)));
    // Bit 31 enables the configuration cycle and 3 << 11 selects device 3 on bus 0, function 0,
    // register 0. The data port then returns the vendor id in the low half and the device id in
    // the high half.
    ASSERT_TRUE(m->port_read(0xCFC, 4, &v));
    EXPECT_EQ(v, 0x03001D5Au);
    // CMOS through ports and by index see the same bytes.
    ASSERT_TRUE(m->port_write(0x70, 1, 0x50));
    // The data port reaches the byte last selected through 0x70, so the index has to be written
    // first.
    ASSERT_TRUE(m->port_write(0x71, 1, 0xC3));
    uint8_t b = 0;
    ASSERT_TRUE(m->cmos_read(0x50, &b));
    EXPECT_EQ(b, 0xC3);
    // A 16-bit read at a byte-wide model joins two bytes.
    ASSERT_TRUE(m->port_write(0x84, 1, 0x12));
    ASSERT_TRUE(m->port_write(0x85, 1, 0x34));
    ASSERT_TRUE(m->port_read(0x84, 2, &v));
    EXPECT_EQ(v, 0x3412u);
    // Neither the write to 0x85 nor the 16-bit read adds to the count of port 0x84.
    EXPECT_EQ(m->scratch().writes(0x84), 1u);
}

TEST(SimMachine, EisaPortsAndSignature) {
    auto m = simtest::load("reference");
    ASSERT_TRUE(m);
    uint32_t v = 0;
    ASSERT_TRUE(m->port_read(0xC82, 2, &v));
    EXPECT_EQ(v, 0x5403u);  // swapped by the reader: board id 0354h
    ASSERT_TRUE(m->port_read(0x808, 1, &v));
    EXPECT_EQ(v, 0xFFu);  // nothing selected yet
    ASSERT_TRUE(m->port_write(0x820, 1, 0));
    ASSERT_TRUE(m->port_read(0x808, 1, &v));
    EXPECT_EQ(v, 0x33u);
    ASSERT_TRUE(m->port_read(0x809, 1, &v));
    EXPECT_EQ(v, 0x06u);
    char sig[4];
    ASSERT_TRUE(m->mem_read(0xFFFD9, sig, 4));
    EXPECT_EQ(std::string(sig, 4), "EISA");
}

// The power-management ports record a sleep request and never act on it.
TEST(SimMachine, PowerOffIsOnlyRecorded) {
    auto m = simtest::load("reference");
    ASSERT_TRUE(m);
    uint32_t v = 0;
    ASSERT_TRUE(m->port_read(0xF803, 1, &v));
    // 0xF803 is the high byte of a 16-bit register, so bit 2 here becomes bit 10, 0x0400. The
    // value read is merged in to keep the other bits.
    ASSERT_TRUE(m->port_write(0xF803, 1, v | 0x04));
    EXPECT_EQ(m->acpi()->enable(), 0x0400);
    // 0x3C sets bit 5, the sleep enable, and puts 7 in bits 2 to 4: (0x3C >> 2) & 7 = 7.
    ASSERT_TRUE(m->port_write(0xF805, 1, 0x3C));
    EXPECT_EQ(m->acpi()->sleep_requests(), 1u);
    EXPECT_EQ(m->acpi()->last_sleep_type(), 7u);
    ASSERT_TRUE(m->port_read(0xF805, 1, &v));
    EXPECT_EQ(v & 0x20, 0u);  // sleep enable reads back clear
}

TEST(SimMachine, MemoryMapsAreViewsBelow4GiB) {
    auto m = simtest::load("reference");
    ASSERT_TRUE(m);
    auto* p = static_cast<uint8_t*>(m->mem_map(0xF0000, 0xFFFF));
    ASSERT_NE(p, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(p), 0x100000000ull);
    EXPECT_EQ(m->live_maps(), 1u);
    uint8_t* bda = static_cast<uint8_t*>(m->mem_map(0x400, 0x100));
    ASSERT_NE(bda, nullptr);
    bda[0x6B] = 0x5A;
    uint8_t b = 0;
    ASSERT_TRUE(m->mem_read(0x46B, &b, 1));
    EXPECT_EQ(b, 0x5A);
    uint32_t phys = 0;
    ASSERT_TRUE(m->mem_physical_of(bda + 0x6B, &phys));
    EXPECT_EQ(phys, 0x46Bu);
    m->mem_unmap(p, 0xFFFF);
    m->mem_unmap(bda, 0x100);
    EXPECT_EQ(m->live_maps(), 0u);

    EXPECT_EQ(m->mem_map(256u << 20, 1), nullptr);
    // Starts inside memory but runs 8 bytes past the 256 MiB end; a range must fit whole.
    EXPECT_EQ(m->mem_map((256u << 20) - 8, 16), nullptr);
    EXPECT_EQ(m->mem_map(0, 0), nullptr);
    // The end wraps in 32 bits: 0xFFFFFFF0 + 32 = 0x10, which would look like low memory if only
    // the end were compared.
    EXPECT_FALSE(m->mem_read(0xFFFFFFF0u, &b, 32));
    EXPECT_FALSE(m->mem_physical_of(&b, &phys));

    ASSERT_TRUE(m->mem_allocate(100, &phys));
    EXPECT_GE(phys, 0x100000u);
    EXPECT_EQ(phys % 16, 0u);
    EXPECT_FALSE(m->mem_allocate(512u << 20, &phys));
}

// The RAM a memory test may take: above the first MiB and below what the
// ROM's services were handed.
TEST(SimMachine, MemoryTestsTakeTheRamThatNothingElseHolds) {
    auto m = simtest::build("memory 8M\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ram_size(), 8u << 20);
    uint32_t start = 0, end = 0, phys = 0;
    ASSERT_TRUE(m->ram_for_tests(&start, &end));
    EXPECT_EQ(start, 0x100000u);
    EXPECT_EQ(end, 8u << 20);
    ASSERT_TRUE(m->mem_allocate(100, &phys));
    ASSERT_TRUE(m->ram_for_tests(&start, &end));
    // 100 bytes cost the tests a whole 4 KiB page: the end drops from 0x800000 to 0x7FF000.
    EXPECT_EQ(end, (8u << 20) - 0x1000);
    EXPECT_LE(end, phys);
}

// Goes through mem_read, so the faults apply. A failed read is reported without stopping the test
// and gives 0.
uint32_t cell(sim::SimMachine& m, uint32_t phys) {
    uint32_t v = 0;
    EXPECT_TRUE(m.mem_read(phys, &v, 4));
    return v;
}
void put(sim::SimMachine& m, uint32_t phys, uint32_t v) { EXPECT_TRUE(m.mem_write(phys, &v, 4)); }

// Faulty cells as reads and writes see them; a plain view of the memory
// sees the cells as stored, and mem_faulty names the ranges where that
// differs.
TEST(SimMachine, MemoryFaultsShowThroughReadsAndWrites) {
    auto m = simtest::build(
        "memory 4M\n"
        "memory-stuck 0x200010 5 1\n"
        "memory-stuck 0x200014 30 0\n"
        "memory-coupling 0x300000 0x300100 9\n"
        "memory-alias 0x380000 0x200800 8\n");
    ASSERT_TRUE(m);
    put(*m, 0x200010, 0);
    EXPECT_EQ(cell(*m, 0x200010), 1u << 5);
    put(*m, 0x200014, 0xFFFFFFFF);
    EXPECT_EQ(cell(*m, 0x200014), ~(1u << 30));
    uint8_t byte = 0;
    ASSERT_TRUE(m->mem_read(0x200010, &byte, 1));  // part of a cell
    EXPECT_EQ(byte, 0x20);

    put(*m, 0x300100, 0x12345678);
    // Gives the coupling cell a known bit 9 before it is flipped; the victim was written first so
    // that the inversion shows: 0x12345678 becomes 0x12345478.
    put(*m, 0x300000, 0);
    put(*m, 0x300000, 1u << 9);  // the bit changes: the victim's inverts
    EXPECT_EQ(cell(*m, 0x300100), 0x12345678u ^ (1u << 9));
    put(*m, 0x300000, (1u << 9) | 1);  // the bit stays
    EXPECT_EQ(cell(*m, 0x300100), 0x12345678u ^ (1u << 9));

    put(*m, 0x200800, 0xAAAA5555);
    EXPECT_EQ(cell(*m, 0x380000), 0xAAAA5555u);
    // The alias works in both directions and keeps the offset: 0x380004 lands on 0x200804.
    put(*m, 0x380004, 0x600DF00D);
    EXPECT_EQ(cell(*m, 0x200804), 0x600DF00Du);
    EXPECT_EQ(cell(*m, 0x380008), 0u);  // past the alias

    uint32_t* view = static_cast<uint32_t*>(m->mem_map(0x200000, 0x1000));
    ASSERT_NE(view, nullptr);
    // Index 4 is byte 0x10, the cell with bit 5 stuck. The view keeps the 0, while mem_read still
    // shows 0x20.
    view[4] = 0;
    EXPECT_EQ(view[4], 0u);
    EXPECT_EQ(cell(*m, 0x200010), 1u << 5);
    m->mem_unmap(view, 0x1000);

    // Rows sit on the edges of the faults: 0x200000+0x10 stops just short of the stuck cell and
    // 0x11 takes its first byte; 0x200018+0x7E8 ends exactly at the alias target 0x200800.
    const struct {
        uint32_t phys, len;
        bool faulty;
    } ranges[] = {{0x200000, 0x10, false}, {0x200000, 0x11, true},   {0x200017, 1, true},
                  {0x200018, 0x7E8, false},  {0x300100, 4, true},   {0x2FF000, 0x1000, false},
                  {0x380004, 4, true},       {0x200800, 0x400, true}, {0x380008, 0x100, false}};
    for (const auto& r : ranges)
        EXPECT_EQ(m->mem_faulty(r.phys, r.len), r.faulty) << std::hex << r.phys << "+" << r.len;
}

TEST(SimMachine, DescriptorTableLendsSelectors) {
    auto m = simtest::build("gdt-free 0x200 0x210 0x218\n");
    ASSERT_TRUE(m);
    uint16_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(m->gdt_allocate(&a), plat::kStatusSuccess);
    EXPECT_EQ(m->gdt_allocate(&b), plat::kStatusSuccess);
    EXPECT_EQ(m->gdt_allocate(&c), plat::kStatusSuccess);
    EXPECT_EQ(a, 0x200);
    EXPECT_EQ(b, 0x210);
    EXPECT_EQ(c, 0x218);
    EXPECT_EQ(m->gdt_allocate(&d), plat::kStatusSelectorNotAvailable);
    EXPECT_EQ(m->gdt_release(b), plat::kStatusSuccess);
    EXPECT_EQ(m->gdt_release(b), plat::kStatusUnsuccessful);  // not lent any more
    // The only free selector is the one just released, so it is lent again.
    EXPECT_EQ(m->gdt_allocate(&d), plat::kStatusSuccess);
    EXPECT_EQ(d, 0x210);

    // Descriptors read back as written; 40h and 48h can be saved and put back.
    uint8_t saved[8], desc[8];
    ASSERT_EQ(m->gdt_get(0x40, saved), plat::kStatusSuccess);
    auto mine = sim::DescriptorTable::make(0x12345678, 0xFFFF, 0x93, 0x40);
    ASSERT_EQ(m->gdt_set(0x40, mine.data()), plat::kStatusSuccess);
    ASSERT_EQ(m->gdt_get(0x40, desc), plat::kStatusSuccess);
    EXPECT_EQ(std::memcmp(desc, mine.data(), 8), 0);
    ASSERT_EQ(m->gdt_set(0x40, saved), plat::kStatusSuccess);
    // Selector 0 is the null descriptor and cannot be written.
    EXPECT_EQ(m->gdt_set(0, saved), plat::kStatusUnsuccessful);

    // Limits are byte-granular and inclusive; granular ones count pages.
    sim::DescriptorTable& t = m->gdt();
    ASSERT_EQ(t.set(a, sim::DescriptorTable::make(0x1000, 0xFF, 0x93, 0x40).data()), plat::kStatusSuccess);
    uint32_t lin = 0;
    // The last byte touched is 0xF0 + 15 = 0xFF, equal to the limit; from 0xF1 it would be 0x100.
    EXPECT_TRUE(t.resolve(a, 0xF0, 16, &lin));
    EXPECT_EQ(lin, 0x10F0u);
    EXPECT_FALSE(t.resolve(a, 0xF1, 16, &lin));
    // 0xC0 adds the granularity bit, so limit 1 covers two 4 KiB pages and the last valid offset
    // is 0x1FFF.
    ASSERT_EQ(t.set(a, sim::DescriptorTable::make(0x1000, 0x1, 0x93, 0xC0).data()), plat::kStatusSuccess);
    EXPECT_TRUE(t.resolve(a, 0x1FFF, 1, &lin));
    EXPECT_FALSE(t.resolve(a, 0x2000, 1, &lin));
    // Access byte 0x13 is 0x93 with the present bit, 0x80, cleared.
    ASSERT_EQ(t.set(a, sim::DescriptorTable::make(0x1000, 0xFF, 0x13, 0x40).data()), plat::kStatusSuccess);
    EXPECT_FALSE(t.resolve(a, 0, 1, &lin));  // not present
}

TEST(SimMachine, ProcessorsAndClockComeFromTheDescription) {
    auto one = simtest::load("reference");
    auto two = simtest::load("two-processors");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->processor_count(), 1u);
    EXPECT_EQ(two->processor_count(), 2u);
    auto stuck = simtest::build("rtc-uip stuck\n");
    ASSERT_TRUE(stuck);
    uint8_t a = 0;
    ASSERT_TRUE(stuck->cmos_read(0x0A, &a));
    // Bit 7 of CMOS register 0Ah is the clock's update-in-progress flag.
    EXPECT_EQ(a & 0x80, 0x80);
    EXPECT_FALSE(stuck->cmos_read(0x100, &a));
    auto small = simtest::build("cmos-bank2 no\n");
    ASSERT_TRUE(small);
    // Without the second bank the indexes end at 0x7F; even with it, 0x100 is out of range.
    EXPECT_FALSE(small->cmos_read(0x80, &a));
}

}  // namespace
