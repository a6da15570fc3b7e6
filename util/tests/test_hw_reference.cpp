// The hardware layer on the simulated reference machine and its variants
// (sim/machines), with the driver started as the front end starts it.
#include <cstring>
#include <string>

#include "hw_test_support.h"
#include "platform/clock.h"

namespace {

class ReferenceTest : public hwtest::HwTest {
protected:
    // False (the test skipped or failed) when the machine cannot be bound.
    bool bind(const char* machine = "reference") {
        std::string error;
        auto m = plat::make_machine(std::string("sim:") + machine, &error);
        if (!m) {
            ADD_FAILURE() << machine << ": " << error;
            return false;
        }
        plat::install_machine(std::move(m));
        grant_driver();
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        return Zvx_IsVslzvxLoaded();
    }
    BiosExtendedCallBlock block(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0) {
        BiosExtendedCallBlock b{};
        b.regs.eax = eax;
        b.regs.ebx = ebx;
        b.regs.ecx = ecx;
        return b;
    }
};

TEST_F(ReferenceTest, TheSmbiosTableAndTheSit) {
    if (!bind()) return;
    EXPECT_EQ(GetSMBiosVersion(), 0x0302);
    EXPECT_TRUE(IsVastelBios());
    const uint8_t* system = FindFirstSMBiosStructure(1);
    ASSERT_NE(system, nullptr);
    EXPECT_STREQ(GetSMBiosString(system, system[7]), "VSL0042");
    // The memory controller has two slots: 16 + 4 bytes and a double zero.
    const uint8_t* controller = FindFirstSMBiosStructure(5);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(FindFirstSMBiosStructure(16), controller + 22);
    const uint8_t* dimm = FindFirstSMBiosStructure(17);
    ASSERT_NE(dimm, nullptr);
    EXPECT_STREQ(GetSMBiosString(dimm, dimm[0x10]), "DIMM1");
    dimm = FindNextSMBiosStructure(17, dimm);
    ASSERT_NE(dimm, nullptr);
    EXPECT_STREQ(GetSMBiosString(dimm, dimm[0x10]), "DIMM2");
    EXPECT_EQ(FindNextSMBiosStructure(17, dimm), nullptr);

    EXPECT_TRUE(GetSITStatus());
    const uint8_t* id = GetSITStructPtr(0xFF);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id, GetSITStructPtr(0x81));
    EXPECT_STREQ(reinterpret_cast<const char*>(id + 2), "VSL0042");
    EXPECT_NE(GetSITStructPtr(0x02), nullptr);
}

TEST_F(ReferenceTest, ACorruptSmbiosTableIsReadOnlyAsFarAsItIsWhole) {
    if (!bind("corrupt-smbios")) return;
    const uint8_t* bios = FindFirstSMBiosStructure(0);
    ASSERT_NE(bios, nullptr);
    EXPECT_STREQ(GetSMBiosString(bios, 1), "Vastel");
    EXPECT_EQ(FindFirstSMBiosStructure(1), nullptr);  // length byte below its header ends the walk
    EXPECT_EQ(FindFirstSMBiosStructure(3), nullptr);
    EXPECT_EQ(FindFirstSMBiosStructure(4), nullptr);
}

TEST_F(ReferenceTest, WithoutSmbiosEveryLookupIsEmpty) {
    if (!bind("no-smbios")) return;
    EXPECT_EQ(GetSMBiosVersion(), 0);
    EXPECT_EQ(FindFirstSMBiosStructure(0), nullptr);
    EXPECT_FALSE(IsVastelBios());
    EXPECT_TRUE(GetSITStatus());  // the SIT is a table of its own
}

TEST_F(ReferenceTest, PciUnitsAndClasses) {
    if (!bind()) return;
    EXPECT_TRUE(Zvx_PCIAvailable());
    uint16_t where = 0;
    EXPECT_EQ(Zvx_PCIUnitSearch(0x1D5A, 0x0300, 0, &where), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(where, 0x0018);  // 00:03.0
    EXPECT_EQ(Zvx_PCIUnitSearch(0x1D5A, 0x0300, 1, &where), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(where, 0x0108);  // 01:01.0
    EXPECT_EQ(Zvx_PCIUnitSearch(0x1D5A, 0x0300, 2, &where), ZVX_PCI_DEVICE_NOT_FOUND);
    EXPECT_EQ(where, 0);
    // Two disk controllers that differ only in their programming interface.
    EXPECT_EQ(Zvx_PCIClassCodeSearch(0x010100, 0, &where), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(where, 0x0009);  // 00:01.1
    EXPECT_EQ(Zvx_PCIClassCodeSearch(0x010100, 1, &where), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(where, 0x0110);  // 01:02.0
    EXPECT_EQ(Zvx_PCIGetAddress(0x1D5A, 0x0300, 0x1D5A, 0x3002, 0), 0x0108);
    uint16_t sub = 0;
    EXPECT_EQ(Zvx_PCIReadWord(0x0010, 0x2E, &sub), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(sub, 0x2001);
}

TEST_F(ReferenceTest, PortsMemoryAndTheClock) {
    plat::set_clock(std::make_shared<plat::ManualClock>());
    if (!bind()) return;
    EXPECT_EQ(Zvx_InportWord(0xC82), 0x5403);  // the board id, bytes as the ports hold them
    ASSERT_TRUE(Zvx_OutportByte(0x70, 0x0E));
    EXPECT_EQ(Zvx_InportByte(0x71), Zvx_ReadFlatCMOSByte(0x0E));
    EXPECT_EQ(Zvx_PeekWord(0x0040, 0x0000), 0x03F8);  // COM1 in the BIOS data area
    EXPECT_EQ(Zvx_Peek32Addr(0x400, 2), 0x03F8u);
    RtcTime t{};
    ASSERT_EQ(Zvx_ReadRTC(&t), 0u);
    EXPECT_EQ(t.done, 1);
    EXPECT_EQ(t.year, 0x04);
    EXPECT_EQ(t.month, 0x01);
    EXPECT_EQ(t.day, 0x15);
    EXPECT_EQ(t.century, 0x20);
    plat::set_clock(nullptr);
}

TEST_F(ReferenceTest, RomServicesAndTheir16BitFallback) {
    if (!bind()) return;
    EXPECT_EQ(Zvx_ReadCMOSFeatureByte(0x20), 0x5A);
    EXPECT_TRUE(Zvx_WriteCMOSFeatureByte(0x11, 0x07));
    EXPECT_EQ(Zvx_ReadCMOSFeatureByte(0x11), 0x07);
    EXPECT_EQ(Zvx_ReadCMOSFeatureByte(0x77), 0);  // no such feature byte: the ROM sets carry
    EXPECT_TRUE(debug_has("Zvx_ReadCMOSFeatureByte - unable to do int15CLM"));

    // The chassis serial number, once through each route.
    BiosExtendedCallBlock b = block(0xE819);
    EXPECT_EQ(Zvx_Int15_EX(&b, 2), 0);
    EXPECT_EQ(b.data[0], 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data + 1), 8), "VSLC0042");
    b = block(0xE819);
    EXPECT_EQ(Zvx_Int15_16bit(&b), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data + 1), 8), "VSLC0042");
}

TEST_F(ReferenceTest, WithoutBios32TheServicesAnswer87h) {
    if (!bind("no-bios32")) return;
    BiosExtendedCallBlock b = block(0xE819);
    EXPECT_EQ(Zvx_Int15_EX(&b, 3), 0);  // carry clear, so no fallback either
    EXPECT_EQ(uint8_t(b.regs.eax >> 8), 0x87);
    EXPECT_EQ(b.data[0], 0);
}

TEST_F(ReferenceTest, OnTwoProcessorsThe16BitCallIsRefused) {
    if (!bind("two-processors")) return;
    BiosExtendedCallBlock b = block(0xE819);
    EXPECT_EQ(Zvx_Int15_16bit(&b), 1);
    b = block(0xE819);
    EXPECT_EQ(Zvx_Int15_EX(&b, 3), 0);  // the 32-bit service still answers
    EXPECT_EQ(b.data[0], 8);
}

}  // namespace
