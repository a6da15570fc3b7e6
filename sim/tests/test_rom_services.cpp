/*
 * Calls the simulated ROM as a driver would: through BIOS32 services looked up in the directory,
 * through 16-bit interrupt entries and through the Plug and Play entry. The tests share a fixture
 * that loads the reference machine and holds a zeroed buffer in low memory, which services reach
 * by flat address or by selector. A call's bool tells whether code was found at the entry, while
 * the outcome of the service itself is in the carry flag, AH or AL, or in AX for Plug and Play.
 */
#include <cstring>
#include <string>

#include "platform/memory.h"
#include "sim_test.h"

namespace {

using plat::BiosRegs;

// Copies four characters as they lie in memory, so on a little-endian host the first one ends up
// in the lowest byte. The string needs four characters, which is why "PCI " carries a blank.
uint32_t id(const char* s) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

bool carry(const BiosRegs& r) { return r.eflags & 1; }
uint8_t ah(const BiosRegs& r) { return static_cast<uint8_t>(r.eax >> 8); }

// Holds one machine and one buffer for each test. The buffer comes from low_alloc because services
// take its address in a 32-bit register. It is freed before the machine goes, since a destructor's
// body runs before the members are destroyed.
struct RomServicesTest : ::testing::Test {
    RomServicesTest() : m(simtest::load("reference")) {
        buf = static_cast<uint8_t*>(plat::low_alloc(1100));
        std::memset(buf, 0, 1100);
    }
    ~RomServicesTest() override { plat::low_free(buf); }

    // The entry of a BIOS32 service, asked of the directory as callers do.
    static uint32_t service(sim::SimMachine& machine, const char* name) {
        BiosRegs r;
        r.eax = id(name);
        if (!machine.bios_call32(machine.layout().bios32_entry, r)) return 0;
        // AL is 0 when the service was found, and its entry is then the base in EBX plus the
        // offset in EDX. A result of 0 stands for an unknown service as well as for a missing
        // directory.
        return (r.eax & 0xFF) == 0 ? r.ebx + r.edx : 0;
    }
    uint32_t service(const char* name) { return service(*m, name); }
    // A 32-bit data selector on buf, as the driver lends one.
    uint16_t selector_on_buf() {
        uint16_t sel = 0;
        EXPECT_EQ(m->gdt_allocate(&sel), plat::kStatusSuccess);
        // The limit is the last valid offset, so 1099 covers the 1100 bytes. 93h is a present,
        // writable data segment, and 40h makes it 32-bit with the limit counted in bytes.
        auto d = sim::DescriptorTable::make(plat::low_addr(buf), 1099, 0x93, 0x40);
        EXPECT_EQ(m->gdt_set(sel, d.data()), plat::kStatusSuccess);
        return sel;
    }
    // The registers are passed by value: the caller's own set stays as it was, and results are
    // seen only in the returned copy.
    BiosRegs call32(const char* svc, BiosRegs r) {
        EXPECT_TRUE(m->bios_call32(service(svc), r));
        return r;
    }
    // Takes the handler's offset from the vector table, four bytes a vector, and assumes segment
    // F000h without reading the segment word.
    BiosRegs int15(BiosRegs r) {
        EXPECT_TRUE(m->bios_call16(0xF0000 + m->memory().get16(0x15 * 4), r));
        return r;
    }

    std::unique_ptr<sim::SimMachine> m;
    uint8_t* buf;
};

TEST_F(RomServicesTest, DirectoryNamesEachServiceAndNoOther) {
    for (const char* s : {"$PCI", "$CRU", "$CLM"}) {
        BiosRegs r;
        r.eax = id(s);
        ASSERT_TRUE(m->bios_call32(m->layout().bios32_entry, r));
        EXPECT_EQ(r.eax & 0xFF, 0u) << s;
        EXPECT_EQ(r.ebx, 0xF0000u);
        // The length is the whole 64 KB segment, not the size of one service.
        EXPECT_EQ(r.ecx, 0x10000u);
        EXPECT_EQ(r.ebx + r.edx, m->layout().services.at(s));
    }
    BiosRegs r;
    r.eax = id("$XYZ");
    // The call itself succeeds for an unknown name because the directory did run; the refusal is
    // in AL.
    ASSERT_TRUE(m->bios_call32(m->layout().bios32_entry, r));
    EXPECT_EQ(r.eax & 0xFF, 0x80u);
    r.eax = id("$PCI");
    r.ebx = 1;  // only function 0 exists
    ASSERT_TRUE(m->bios_call32(m->layout().bios32_entry, r));
    EXPECT_EQ(r.eax & 0xFF, 0x81u);
    EXPECT_FALSE(m->bios_call32(0xF0000, r));  // no code there

    auto partial = simtest::build("bios32-services $PCI\n");
    ASSERT_TRUE(partial);
    EXPECT_NE(service(*partial, "$PCI"), 0u);
    // The service exists in the reference machine, but this description lists $PCI alone, so the
    // directory must not name it.
    EXPECT_EQ(service(*partial, "$CLM"), 0u);
}

TEST_F(RomServicesTest, PciBiosFindsAndReadsFunctions) {
    BiosRegs r;
    r.eax = 0xB101;
    r = call32("$PCI", r);
    EXPECT_EQ(r.edx, id("PCI "));
    EXPECT_EQ(ah(r), 0);
    EXPECT_EQ(r.eax & 0xFF, 1u);
    EXPECT_EQ(r.ecx & 0xFF, 2u);  // last bus: behind the drive-array controller's bridge

    // Two network controllers of one kind: index 1 is the one on bus 1.
    for (unsigned index : {0u, 1u, 2u}) {
        // The registers are cleared each time round, since the last call's results were stored
        // over the input.
        r = {};
        r.eax = 0xB102;
        r.ecx = 0x0300;
        r.edx = 0x1D5A;
        r.esi = index;
        r = call32("$PCI", r);
        if (index == 2) {
            EXPECT_TRUE(carry(r));
            EXPECT_EQ(ah(r), 0x86);
        } else {
            EXPECT_FALSE(carry(r));
            // BH is the bus and BL the device shifted left by 3 plus the function: 0018h is
            // 00:03.0 and 0108h is 01:01.0.
            EXPECT_EQ(r.ebx & 0xFFFF, index == 0 ? 0x0018u : 0x0108u);
        }
    }
    r = {};
    r.eax = 0xB103;
    // The class code has three bytes: class 01h for storage, subclass 01h for IDE and interface
    // 8Ah.
    r.ecx = 0x01018A;
    r = call32("$PCI", r);
    EXPECT_EQ(r.ebx & 0xFFFF, 0x0009u);  // 00:01.1
    r = {};
    r.eax = 0xB10A;
    r.ebx = 0x0010;  // 00:02.0
    r.edi = 0;
    r = call32("$PCI", r);
    EXPECT_EQ(r.ecx, 0x02001D5Au);
    r.eax = 0xB109;
    r.edi = 3;  // a word at an odd register
    r = call32("$PCI", r);
    EXPECT_EQ(ah(r), 0x87);
    EXPECT_TRUE(carry(r));
    r = {};
    r.eax = 0xB10B;
    r.ebx = 0x0010;
    r.edi = 0x3C;
    r.ecx = 0x0E;
    r = call32("$PCI", r);
    uint32_t v = 0;
    // Reads back through the machine's own configuration access, not the BIOS, to show that both
    // reach the same space.
    ASSERT_TRUE(m->pci_read(0, 2, 0, 0x3C, 1, &v));
    EXPECT_EQ(v, 0x0Eu);
    r = {};
    r.eax = 0xB1FF;
    r = call32("$PCI", r);
    EXPECT_EQ(ah(r), 0x81);
}

TEST_F(RomServicesTest, RoutingOptionsFillTheCallersBuffer) {
    // The 6-byte header (size, flat pointer) at EDI, as the driver builds it.
    uint32_t head = plat::low_addr(buf), table = head + 6;
    buf[0] = 16;  // too small for eight entries
    std::memcpy(buf + 2, &table, 4);
    BiosRegs r;
    r.eax = 0xB10E;
    r.edi = head;
    // The size word works both ways. It gives the room offered, here one 16-byte entry, and comes
    // back as the room needed, 128 bytes for eight. A caller must therefore set it again before
    // the next try.
    r = call32("$PCI", r);
    EXPECT_TRUE(carry(r));
    EXPECT_EQ(ah(r), 0x89);
    EXPECT_EQ(buf[0] | buf[1] << 8, 8 * 16);  // the size it needs
    buf[0] = 0x00;
    buf[1] = 0x04;  // 1024
    r = {};
    r.eax = 0xB10E;
    r.edi = head;
    r = call32("$PCI", r);
    EXPECT_FALSE(carry(r));
    EXPECT_EQ(buf[0] | buf[1] << 8, 8 * 16);
    // Entries are 16 bytes and start after the 6-byte header. Within one, byte 1 is the device
    // shifted left by 3, byte 2 the link of the first interrupt pin and byte 14 the slot.
    EXPECT_EQ(buf[6 + 1], 0x01 << 3);  // first entry: 00:01
    EXPECT_EQ(buf[6 + 2], 0x60);
    EXPECT_EQ(buf[6 + 16 + 14], 0);   // 00:02 has no slot
    EXPECT_EQ(buf[6 + 32 + 14], 1);   // 00:03 in slot 1
}

TEST_F(RomServicesTest, ConfigurationServiceAnswersThroughItsDataArea) {
    BiosRegs r;
    r.eax = 0xE845;  // feature byte 20h
    r.ecx = 0x20;
    r = call32("$CLM", r);
    EXPECT_FALSE(carry(r));
    EXPECT_EQ((r.ebx >> 8) & 0xFF, 0x5Au);
    r = {};
    r.eax = 0xE845;
    r.ecx = 0x20;
    // BL is 1 for a write and BH carries the value. The reads leave EBX zero and get the value
    // back in BH.
    r.ebx = 0x3301;  // write 33h
    r = call32("$CLM", r);
    r = {};
    r.eax = 0xE845;
    r.ecx = 0x20;
    r = call32("$CLM", r);
    EXPECT_EQ((r.ebx >> 8) & 0xFF, 0x33u);
    r = {};
    r.eax = 0xE845;
    r.ecx = 0x7777;  // no such byte
    r = call32("$CLM", r);
    EXPECT_TRUE(carry(r));

    r = {};
    r.eax = 0xE819;  // chassis serial number into EDI
    r.edi = plat::low_addr(buf);
    r = call32("$CLM", r);
    EXPECT_FALSE(carry(r));
    // The answer is a length byte, 8, followed by the characters without a closing zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), buf[0]), "VSLC0042");

    // Writing it takes the checksummed record.
    uint8_t rec[18] = {2, 'A', 'B'};
    // The record is a length byte, 16 places for characters and a sum over all of them in the last
    // byte. Here that is 2 + 65 + 66 = 133, the empty places adding nothing.
    rec[17] = 2 + 'A' + 'B';
    std::memcpy(buf, rec, sizeof rec);
    r = {};
    r.eax = 0xE81A;
    r.edi = plat::low_addr(buf);
    r = call32("$CLM", r);
    EXPECT_FALSE(carry(r));
    EXPECT_EQ(m->rom().chassis_serial(), "AB");
    buf[17] = 0;  // bad sum
    r = {};
    r.eax = 0xE81A;
    r.edi = plat::low_addr(buf);
    r = call32("$CLM", r);
    EXPECT_TRUE(carry(r));
    EXPECT_EQ(m->rom().chassis_serial(), "AB");

    r = {};
    r.eax = 0xE827;  // SPD of module 1, bytes 2-5
    r.ebx = 0x0001;
    // ECX is the number of bytes and EDX the first one. Bytes 2 to 5 land at the start of the
    // buffer, so buf[0] is byte 2 and buf[3] is byte 5.
    r.ecx = 4;
    r.edx = 2;
    r.edi = plat::low_addr(buf);
    r = call32("$CLM", r);
    EXPECT_FALSE(carry(r));
    EXPECT_EQ(buf[0], 0x07);
    EXPECT_EQ(buf[3], 0x01);
    r.eax = 0xE827;
    r.ecx = 81;  // more than the data area holds
    r = call32("$CLM", r);
    EXPECT_TRUE(carry(r));

    r = {};
    r.eax = 0x0800E816;
    r.ebx = 0x0101;
    r = call32("$CLM", r);
    EXPECT_FALSE(carry(r));
    EXPECT_EQ(r.ecx & 0xFFFF, 41u);
    EXPECT_EQ(r.edx & 0xFF, 5u);

    r = {};
    r.eax = 0xE8FF;
    r = call32("$CLM", r);
    EXPECT_TRUE(carry(r));
    EXPECT_EQ(ah(r), 0x86);
}

TEST_F(RomServicesTest, ServerHardwareLightsAndJumper) {
    BiosRegs r;
    r.eax = 0x0104;
    // AX 0104h asks for the light's state, which comes back in AH, and 0101h turns it on. The
    // state has to last from one call to the next for the second question to give 1.
    EXPECT_EQ(ah(call32("$CRU", r)), 0);  // UID light off
    r.eax = 0x0101;
    call32("$CRU", r);
    r.eax = 0x0104;
    EXPECT_EQ(ah(call32("$CRU", r)), 1);
    r.eax = 0x0604;
    EXPECT_EQ(ah(call32("$CRU", r)), 2);
    r.eax = 0x0904;
    EXPECT_EQ(call32("$CRU", r).eax & 0xFF, 0u);  // no jumper on this board
    r.eax = 0x7700;
    EXPECT_TRUE(carry(call32("$CRU", r)));
}

TEST_F(RomServicesTest, Interrupt15ReachesDataThroughSelectors) {
    uint16_t sel = selector_on_buf();
    BiosRegs r;
    r.eax = 0xE819;
    r.es = sel;
    // EDI is an offset within the selector here, not a flat address, so the answer starts at buf +
    // 10h.
    r.edi = 0x10;
    r = int15(r);
    EXPECT_FALSE(carry(r));
    EXPECT_EQ(buf[0x10], 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 0x11), 8), "VSLC0042");

    // A selector whose limit the call would pass fails the call.
    auto small = sim::DescriptorTable::make(plat::low_addr(buf), 0x08, 0x93, 0x40);
    // Limit 08h leaves nine bytes, as many as the length byte and the eight characters read above,
    // yet the call has to fail.
    m->gdt_set(sel, small.data());
    r = {};
    r.eax = 0xE819;
    r.es = sel;
    r = int15(r);
    EXPECT_TRUE(carry(r));
    r = {};
    r.eax = 0xE819;  // no selector at all
    r = int15(r);
    EXPECT_TRUE(carry(r));

    // The memory map, one range a call.
    m->gdt_set(sel, sim::DescriptorTable::make(plat::low_addr(buf), 1099, 0x93, 0x40).data());
    r = {};
    r.eax = 0xE820;
    r.edx = id("SMAP");
    r.ecx = 20;
    r.es = sel;
    // EBX is the continuation value: a caller starts at 0 and hands back what it got, until 0
    // returns. Passing 3 goes straight to the last range.
    r.ebx = 3;
    r = int15(r);
    EXPECT_EQ(r.eax, id("SMAP"));
    EXPECT_EQ(r.ebx, 0u);  // the last range
    uint64_t base, len;
    std::memcpy(&base, buf, 8);
    std::memcpy(&len, buf + 8, 8);
    EXPECT_EQ(base, 0x100000u);
    // The range runs from 1 MB to the top of 256 MB of memory, so its length is 0FF00000h.
    EXPECT_EQ(len, (256u << 20) - 0x100000u);
}

TEST_F(RomServicesTest, AnUnservedVectorRecordsAnUnexpectedInterrupt) {
    // The byte is read before the call too, so the FFh found afterwards is known to come from the
    // handler.
    EXPECT_EQ(m->memory().byte(0x46B), 0);
    BiosRegs r;
    ASSERT_TRUE(m->bios_call16(0xF0000 + m->memory().get16(0x60 * 4), r));
    EXPECT_EQ(m->memory().byte(0x46B), 0xFF);
}

TEST_F(RomServicesTest, Interrupt1AServesTheClockAndPciBios) {
    BiosRegs r;
    r.eax = 0x0200;
    ASSERT_TRUE(m->bios_call16(sim::RomLayout::kInt1A, r));
    EXPECT_FALSE(carry(r));
    // The clock chip's update flag now never clears, so the date read below has to give up with
    // carry set instead of waiting for ever.
    m->cmos().set_uip(sim::CmosRtc::Uip::Stuck);
    r.eax = 0x0400;
    ASSERT_TRUE(m->bios_call16(sim::RomLayout::kInt1A, r));
    EXPECT_TRUE(carry(r));
    r = {};
    r.eax = 0xB101;
    ASSERT_TRUE(m->bios_call16(sim::RomLayout::kInt1A, r));
    EXPECT_EQ(r.edx, id("PCI "));
}

// Plug and Play functions answer through far pointers (offset, selector).
TEST_F(RomServicesTest, PlugAndPlayFunctions) {
    uint16_t sel = selector_on_buf();
    // The offset goes in the low word and the selector in the high word, as a far pointer lies in
    // memory.
    auto far = [&](uint16_t off) { return uint32_t(sel) << 16 | off; };
    // Packs a call's stack arguments: the function number as a word, each later value as a double
    // word, low byte first and without padding. Function 0 with two pointers takes 2 + 4 + 4 = 10
    // bytes, and the word-sized BIOS selector is added by hand.
    auto args = [](std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> a;
        bool first = true;
        for (uint32_t w : words) {
            int n = first ? 2 : 4;
            for (int i = 0; i < n; ++i) a.push_back(static_cast<uint8_t>(w >> (8 * i)));
            first = false;
        }
        return a;
    };
    uint32_t entry = m->layout().pnp_entry;
    std::vector<uint8_t> a = args({0x00, far(0), far(2)});
    a.push_back(0);
    a.push_back(0);  // BIOS data selector
    uint16_t ax = 0xFFFF;
    ASSERT_TRUE(m->bios_call_pnp(entry, a.data(), a.size(), &ax));
    EXPECT_EQ(ax, 0);
    EXPECT_EQ(buf[0], 3);
    uint16_t node_size = static_cast<uint16_t>(buf[2] | buf[3] << 8);
    // A node cannot be smaller than its 12-byte header: size 2, handle 1, product id 4, type 3 and
    // attributes 2.
    EXPECT_GE(node_size, 12);

    // The handle is input and output: the call replaces it with the handle of the next node, so it
    // must be set again before a node is asked for anew.
    buf[0x10] = 0;  // node handle 0
    a = args({0x01, far(0x10), far(0x20)});
    a.insert(a.end(), {1, 0, 0, 0});  // control, BIOS data selector
    ASSERT_TRUE(m->bios_call_pnp(entry, a.data(), a.size(), &ax));
    EXPECT_EQ(ax, 0);
    EXPECT_EQ(buf[0x10], 1);  // the next node
    EXPECT_EQ(buf[0x20 + 2], 0);  // handle
    // Each letter takes five bits, A being 1. P, N, P are 10000, 01110, 10000, which behind a zero
    // bit make 41h D0h.
    EXPECT_EQ(buf[0x20 + 3], 0x41);  // "PNP" compressed, first byte
    EXPECT_EQ(buf[0x20 + 4], 0xD0);
    buf[0x10] = 9;
    ASSERT_TRUE(m->bios_call_pnp(entry, a.data(), a.size(), &ax));
    EXPECT_EQ(ax, 0x83);  // no such node

    a = args({0x00, uint32_t(0x0FF8) << 16, far(2)});  // a selector nobody set
    a.insert(a.end(), {0, 0});
    ASSERT_TRUE(m->bios_call_pnp(entry, a.data(), a.size(), &ax));
    EXPECT_EQ(ax, 0x84);
    a = args({0x40});
    ASSERT_TRUE(m->bios_call_pnp(entry, a.data(), a.size(), &ax));
    EXPECT_EQ(ax, 0x82);
    // One byte cannot hold the two-byte function number, so the failure is a bad parameter, 84h,
    // and no longer an unknown function, 82h.
    ASSERT_TRUE(m->bios_call_pnp(entry, a.data(), 1, &ax));
    EXPECT_EQ(ax, 0x84);
    EXPECT_FALSE(m->bios_call_pnp(entry + 1, a.data(), a.size(), &ax));

    auto faulty = simtest::build("pnp-result 0x80\n");
    ASSERT_TRUE(faulty);
    // The arguments still ask for function 40h, which gave 82h above. The described result takes
    // its place.
    ASSERT_TRUE(faulty->bios_call_pnp(faulty->layout().pnp_entry, a.data(), a.size(), &ax));
    EXPECT_EQ(ax, 0x80);
}

}  // namespace
