// The PCI interrupt routing table: found in the ROM image or asked of the
// PCI BIOS, its slot entries, and the device-to-slot list built from it.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../hw/pirq_reset_hooks.h"
#include "hw_test_support.h"

namespace {

using DiagsPCI::DeviceSlotRelation;
using DiagsPCI::IRT;
using DiagsPCI::SlotEntry;

const std::string kMachines = std::string(VSL_SOURCE_DIR) + "/sim/machines/";

// The routing table and the device list are reached through static functions and persist between
// tests, so they are reset on both sides of each one.
class PirqTest : public hwtest::HwTest {
protected:
    void SetUp() override {
        HwTest::SetUp();
        zvx::hw::reset_irt_for_test();
    }
    void TearDown() override {
        zvx::hw::reset_irt_for_test();
        HwTest::TearDown();
    }
    // Grants driver access before initializing the library, as the load depends on it. The result
    // comes back as a bool because ASSERT macros can't be used in a function that returns a value;
    // callers return on false.
    bool bind() {
        grant_driver();
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        EXPECT_TRUE(Zvx_IsVslzvxLoaded());
        return Zvx_IsVslzvxLoaded();
    }
    // A "$PIR" table at physical `at` with the size field given and `entries`
    // slot entries (bus 0, device i + 1, slot i + 1).
    static void put_table(hwtest::FakeMachine& m, uint32_t at, uint16_t size, int entries) {
        // Signature, two version bytes, then the total size at offset 6. The size is the caller's
        // and need not match the entries written, which is how the tests make inconsistent tables.
        uint8_t header[32] = {'$', 'P', 'I', 'R', 0x00, 0x01};
        std::memcpy(header + 6, &size, 2);
        m.put(at, header, sizeof header);
        for (int i = 0; i < entries; ++i) {
            // The device number sits in the upper five bits, so device 1 is stored as 0x08. 0x60
            // is the first link value, and the bytes B8 DE read as the little-endian bitmap
            // 0xDEB8. The slot number is byte 14.
            uint8_t e[16] = {0, static_cast<uint8_t>((i + 1) << 3), 0x60, 0xB8, 0xDE};
            e[14] = static_cast<uint8_t>(i + 1);
            m.put(at + 32 + 16 * i, e, sizeof e);
        }
    }
    std::string sim_file(const std::string& body) {
        // The reference machine is included first and the given lines follow, so a test states
        // only what differs from it.
        const std::string path = file("machine.txt");
        std::ofstream(path) << "include " << kMachines << "reference\n" << body;
        return "sim:" + path;
    }
    bool bind_sim(const std::string& setting) {
        std::string error;
        auto m = plat::make_machine(setting, &error);
        if (!m) {
            ADD_FAILURE() << error;
            return false;
        }
        plat::install_machine(std::move(m));
        return bind();
    }
    static std::string read_all(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(PirqTest, TheReferenceTableBindsEachDeviceToItsSlot) {
    if (!bind_sim("sim:" + kMachines + "reference")) return;
    ASSERT_TRUE(IRT::ReadIRT());
    EXPECT_EQ(IRT::GetSlotEntryCount(), 8);
    SlotEntry e{};
    ASSERT_TRUE(IRT::GetSlotEntry(2, e));
    // The unary plus turns byte fields into int, so a failure prints numbers instead of
    // characters.
    EXPECT_EQ(+e.bus, 0);
    EXPECT_EQ(+e.device, 3 << 3);
    EXPECT_EQ(+e.slot, 1);
    EXPECT_EQ(+e.link_a, 0x61);
    EXPECT_EQ(+e.bitmap_a, 0xDEB8);

    // The two network controllers differ only in their subsystem id.
    uint8_t slot = 0xAA;
    // The ids go in as device, vendor, subsystem and subsystem vendor, and a 0 matches anything.
    // The next two lookups rely on that.
    EXPECT_TRUE(IRT::GetSlotNumber(0x0300, 0x1D5A, 0x3001, 0x1D5A, slot));
    EXPECT_EQ(slot, 1);
    EXPECT_TRUE(IRT::GetSlotNumber(0x0300, 0x1D5A, 0x3002, 0, slot));
    EXPECT_EQ(slot, 5);
    EXPECT_TRUE(IRT::GetSlotNumber(0x0700, 0, 0, 0, slot));
    EXPECT_EQ(slot, 4);
    EXPECT_FALSE(IRT::GetSlotNumber(0x0300, 0x1D5A, 0x9999, 0, slot));
    // A failed lookup overwrites the old value with 0, so callers have to go by the return value.
    EXPECT_EQ(slot, 0);

    // The list is built once: a second count builds nothing more.
    const int32_t relations = IRT::GetDeviceSlotCount();
    EXPECT_GT(relations, 0);
    EXPECT_EQ(IRT::GetDeviceSlotCount(), relations);
    DeviceSlotRelation r{};
    // Valid indexes run from 0 to the count less one.
    EXPECT_TRUE(IRT::GetDeviceSlot(relations - 1, r));
    EXPECT_FALSE(IRT::GetDeviceSlot(relations, r));
    EXPECT_FALSE(IRT::GetDeviceSlot(-1, r));
}

TEST_F(PirqTest, WithoutARomTableThePciBiosAnswers) {
    if (!bind_sim(sim_file("pir-table none\n"))) return;
    ASSERT_TRUE(IRT::ReadIRT());
    EXPECT_EQ(IRT::GetSlotEntryCount(), 8);
    SlotEntry e{};
    // Entry 6 is on bus 1, so the answer covers more than the first bus.
    ASSERT_TRUE(IRT::GetSlotEntry(6, e));
    EXPECT_EQ(+e.bus, 1);
    EXPECT_EQ(+e.device, 1 << 3);
    EXPECT_EQ(+e.slot, 5);
}

TEST_F(PirqTest, EntryCountsComeFromTheTableSize) {
    // The count is (size - 32) / 16, rounded down: 0x80 gives 96 / 16 = 6, and 0x81 gives 6 too.
    // The last table starts 0x100 bytes before the image ends at 0x100000, so its claimed size is
    // cut to 256 and leaves 14 entries.
    struct Case {
        uint32_t at;
        uint16_t size;
        int entries;
        int32_t count;
    } cases[] = {
        {0xF1000, 0x80, 6, 6},
        {0xF1000, 0x81, 6, 6},
        {0xF1235, 0x80, 6, 6},  // not on a 16-byte boundary: used as found
        {0xF1000, 0x10, 0, 0},  // smaller than its own header
        {0xFFF00, 0xFFFF, 0, (0x100 - 32) / 16},  // runs past the image: cut to it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "table at " << std::hex << c.at << " size " << c.size);
        // Both the remembered table and the library's binding must go before the next machine is
        // installed, or the case would see the previous one.
        zvx::hw::reset_irt_for_test();
        UninitializeZvxUtilityDLL();
        auto& m = use_fake();
        put_table(m, c.at, c.size, c.entries);
        if (!bind()) return;
        // A table with no entries still counts as found; only the entry count shows that it is
        // empty.
        EXPECT_TRUE(IRT::ReadIRT());
        EXPECT_EQ(IRT::GetSlotEntryCount(), c.count);
        SlotEntry e{};
        EXPECT_FALSE(IRT::GetSlotEntry(-1, e));
        EXPECT_FALSE(IRT::GetSlotEntry(c.count, e));
        if (c.entries > 0) {
            ASSERT_TRUE(IRT::GetSlotEntry(c.count - 1, e));
            EXPECT_EQ(+e.slot, c.count);
        }
        if (c.count > 0) {
            EXPECT_TRUE(IRT::GetSlotEntry(c.count - 1, e));
        }
    }
}

TEST_F(PirqTest, ASignatureWithNoRoomForItsHeaderIsNoTable) {
    auto& m = use_fake();
    // The four signature bytes are the last in the image, so a match here must not lead to reading
    // a header beyond it.
    m.put(0xFFFFC, "$PIR", 4);
    if (!bind()) return;
    EXPECT_FALSE(IRT::ReadIRT());  // nor does the fake machine's BIOS answer
    EXPECT_EQ(IRT::GetSlotEntryCount(), 0);
    uint8_t slot = 9;
    EXPECT_FALSE(IRT::GetSlotNumber(0, 0, 0, 0, slot));
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(IRT::GetDeviceSlotCount(), 0);
}

TEST_F(PirqTest, TheListTakes256RelationsAndMatchesZeroAsAny) {
    // No driver: the table is missing and the list holds only what is added.
    for (int i = 0; i < 257; ++i)
        IRT::AddDeviceSlotToList(static_cast<uint16_t>(i + 1), 0x1D5A, 0x0002, 0x0001, static_cast<uint8_t>(i));
    // The 257th relation is dropped and the first 256 stay as they were.
    EXPECT_EQ(IRT::GetDeviceSlotCount(), 256);
    DeviceSlotRelation r{};
    ASSERT_TRUE(IRT::GetDeviceSlot(255, r));
    // Device ids were assigned as index + 1, so index 255 holds 256.
    EXPECT_EQ(+r.device_id, 256);
    EXPECT_EQ(+r.vendor_id, 0x1D5A);
    EXPECT_EQ(+r.subsystem_id, 0x0002);
    EXPECT_EQ(+r.subsystem_vendor_id, 0x0001);
    uint8_t slot = 0xAA;
    // All zeros match every relation and the first one added wins, which gives slot 0. The return
    // value tells this apart from a failed lookup.
    EXPECT_TRUE(IRT::GetSlotNumber(0, 0, 0, 0, slot));
    EXPECT_EQ(slot, 0);
    EXPECT_TRUE(IRT::GetSlotNumber(0, 0x1D5A, 2, 1, slot));
    EXPECT_EQ(slot, 0);
    // The ids are taken as device, vendor, subsystem, subsystem vendor.
    EXPECT_TRUE(IRT::GetSlotNumber(200, 0x1D5A, 0x0002, 0x0001, slot));
    EXPECT_EQ(slot, 199);
    // The same two subsystem ids the other way round find nothing, which pins down the argument
    // order.
    EXPECT_FALSE(IRT::GetSlotNumber(200, 0x1D5A, 0x0001, 0x0002, slot));
}

TEST_F(PirqTest, EmptyFunctionsAreListedWithAllOnesIds) {
    auto& m = use_fake();
    // Size 0x30 is the 32-byte header plus one 16-byte entry.
    put_table(m, 0xF2000, 0x30, 1);  // bus 0, device 1, slot 1
    m.add_pci(0, 1, 0, 0x1D5A, 0x0110, 0, 0x1D5A, 0x7777);
    if (!bind()) return;
    EXPECT_EQ(IRT::CreateDeviceSlotList(), 1);
    // Function 0 and the seven absent functions, whose ids read all ones.
    ASSERT_EQ(IRT::GetDeviceSlotCount(), 8);
    DeviceSlotRelation r{};
    ASSERT_TRUE(IRT::GetDeviceSlot(0, r));
    EXPECT_EQ(+r.device_id, 0x0110);
    EXPECT_EQ(+r.subsystem_id, 0x7777);
    ASSERT_TRUE(IRT::GetDeviceSlot(1, r));
    EXPECT_EQ(+r.vendor_id, 0xFFFF);
    EXPECT_EQ(+r.device_id, 0xFFFF);
    EXPECT_EQ(+r.slot, 1);
}

TEST_F(PirqTest, TheTraceLogsTheTableAsAHexDump) {
    // The settings and the stale log are both in place before the driver is bound and the table is
    // read.
    std::ofstream(file("VSLDIAG.INI")) << "[ZVX_UTIL]\nUserLevel=Developer\n";
    std::ofstream(file("PCIIRT.LOG")) << "left from an earlier run\n";
    auto& m = use_fake();
    // 0x34 is 52 bytes: header, one entry and 4 bytes over. The rest makes no entry but belongs to
    // the table, so the dump ends in a partial row.
    put_table(m, 0xF1000, 0x34, 1);
    m.put(0xF1000 + 0x30, "AB\x01Z", 4);
    if (!bind()) return;
    ASSERT_TRUE(IRT::ReadIRT());
    const std::string log = read_all(file("PCIIRT.LOG"));
    EXPECT_EQ(log.find("left from"), std::string::npos) << "the first line starts the file anew";
    EXPECT_NE(log.find("using zvxROMioReadPhysMem to read ROM image\n$PIR signature found\n"), std::string::npos);
    // A row has sixteen bytes in two groups, then the same bytes as text. The size byte 34 shows
    // as the character 4, and unprintable bytes show as dots.
    EXPECT_NE(log.find("24 50 49 52 00 01 34 00 : 00 00 00 00 00 00 00 00 $PIR..4.........\n"), std::string::npos)
        << log;
    // The last four bytes, from offset 0x30. Missing positions are filled with dashes and blanks
    // so that the columns stay aligned.
    EXPECT_NE(log.find("41 42 01 5A -- -- -- -- : -- -- -- -- -- -- -- -- AB.Z            \n"), std::string::npos)
        << log;
    IRT::CreateDeviceSlotList();
    const std::string more = read_all(file("PCIIRT.LOG"));
    EXPECT_NE(more.find("BEGIN EXECUTION OF --- CreateDeviceSlotList ---\nentry 0: bus=0, dev=8, slot=1\n"),
              std::string::npos);
    // A read of an absent function returns all ones, and the trace logs it like any other.
    EXPECT_NE(more.find("Zvx_PCIReadLong reports device/vendor ffffffff\n"), std::string::npos);
}

}  // namespace
