/*
 * Checks the Zvx_ calls for ports, memory, CMOS, clock and PCI against a simulated machine, and at
 * the end the PCI search against the real host. Each test first sets up the machine and either a
 * driver or a 9x profile, and then calls InitializeZvxUtilityDLL, whose outcome decides how later
 * calls are served. The tests compare the returned values with the machine's own state, because
 * several calls report success without having done anything. Where a call is refused, its message
 * is looked for in the captured debug output.
 */
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "hw_test_support.h"
#include "platform/clock.h"
#include "platform/errors.h"

namespace {

// Bound on Windows NT to the driver, on a machine the test sets up.
class HwAccessTest : public hwtest::HwTest {
protected:
    // The machine and the driver must be in place before the library is initialised. The returned
    // reference lets a test change ports, memory or CMOS afterwards, and the calls see the change.
    hwtest::FakeMachine& bind_nt() {
        hwtest::FakeMachine& m = use_fake();
        grant_driver();
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        return m;
    }
};

TEST_F(HwAccessTest, PortsMoveTheWidthAsked) {
    hwtest::FakeMachine& m = bind_nt();
    // Narrower reads take the low bits of the same 32-bit port value.
    m.ports[0x1F0] = 0x12345678;
    EXPECT_EQ(Zvx_InportByte(0x1F0), 0x78);
    EXPECT_EQ(Zvx_InportWord(0x1F0), 0x5678);
    EXPECT_EQ(Zvx_InportLong(0x1F0), 0x12345678u);

    // Clears the log so that the comparison below sees just the three writes that follow.
    m.port_writes.clear();
    EXPECT_TRUE(Zvx_OutportByte(0x80, 0xA5));
    EXPECT_TRUE(Zvx_OutportWord(0x82, 0xBEEF));
    EXPECT_TRUE(Zvx_OutportLong(0xCF8, 0x80001234));
    using W = std::tuple<uint16_t, unsigned, uint32_t>;
    // Each entry is the port, the width in bytes and the value, in the order of the calls.
    EXPECT_EQ(m.port_writes, (std::vector<W>{W{0x80, 1, 0xA5}, W{0x82, 2, 0xBEEF}, W{0xCF8, 4, 0x80001234}}));
}

TEST_F(HwAccessTest, RealModeAndPhysicalMemory) {
    hwtest::FakeMachine& m = bind_nt();
    // Stored lowest byte first: BE at F1230h, then BA, FE and CA.
    m.put32(0xF1230, 0xCAFEBABE);
    // The address is segment * 16 + offset, so F000:1230 is F1230h. In the same way 0040:0010
    // below is 410h.
    EXPECT_EQ(Zvx_PeekWord(0xF000, 0x1230), 0xBABE);
    EXPECT_EQ(Zvx_PeekByte(0xF123, 0x0001), 0xBA);  // the low byte of the word at F1231h
    EXPECT_TRUE(Zvx_PokeWord(0x0040, 0x0010, 0x1234));
    EXPECT_TRUE(Zvx_PokeByte(0x0040, 0x0012, 0x56));
    EXPECT_EQ(m.mem()[0x410], 0x34);
    EXPECT_EQ(m.mem()[0x411], 0x12);
    EXPECT_EQ(m.mem()[0x412], 0x56);
    EXPECT_EQ(m.mem()[0x413], 0x00);  // the byte poke writes one byte
    EXPECT_EQ(Zvx_PeekLong32Addr(0xF0001230), 0u);  // the NT driver refuses the code

    EXPECT_EQ(Zvx_Peek32Addr(0xF1230, 1), 0xBEu);
    EXPECT_EQ(Zvx_Peek32Addr(0xF1230, 2), 0xBABEu);
    EXPECT_EQ(Zvx_Peek32Addr(0xF1230, 4), 0xCAFEBABEu);
    // Widths 1, 2 and 4 are served and 3 is not. Zeroed memory would also read as 0, so the debug
    // text is checked as well.
    EXPECT_EQ(Zvx_Peek32Addr(0xF1230, 3), 0u);
    EXPECT_TRUE(debug_has("Zvx_Peek32Addr error:998"));
    // The last argument is the width, so just 44 and 33 are written and the byte at 502h stays 0.
    // The result 0 does not prove a write, because the 9x test gets it with memory unchanged.
    EXPECT_EQ(Zvx_Poke32Addr(0x500, 0x11223344, 2), 0u);
    EXPECT_EQ(m.mem()[0x500], 0x44);
    EXPECT_EQ(m.mem()[0x502], 0x00);

    // One mapping per range, however often it is asked for.
    auto* rom = static_cast<const uint8_t*>(Zvx_MapPhysicalMemory32(0xF0000, 0x10000));
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(rom[0x1230], 0xBE);
    const int maps = m.live_maps;
    EXPECT_EQ(Zvx_MapPhysicalMemory32(0xF0000, 0x10000), rom);
    EXPECT_EQ(m.live_maps, maps);
    // A range that starts at kMemory cannot be mapped, and the call answers null.
    EXPECT_EQ(Zvx_MapPhysicalMemory32(hwtest::FakeMachine::kMemory, 16), nullptr);
    EXPECT_TRUE(debug_has("Zvx_Poke32Addr error:998"));
    // The mappings belong to the library, which releases them here, so rom must not be used after
    // this line.
    UninitializeZvxUtilityDLL();
    EXPECT_EQ(m.live_maps, 0);
}

TEST_F(HwAccessTest, CmosAndTheCodesOnlyThe9xDeviceServes) {
    hwtest::FakeMachine& m = bind_nt();
    m.cmos[0x2E] = 0x5A;
    EXPECT_EQ(Zvx_ReadFlatCMOSByte(0x2E), 0x5A);
    EXPECT_TRUE(Zvx_WriteFlatCMOSByte(0x2F, 0xC3));
    EXPECT_EQ(m.cmos[0x2F], 0xC3);

    // Clears the captured text so that the messages checked below come from the calls that follow.
    debug_.clear();
    EXPECT_EQ(Zvx_ReadNVRAMByte(0x10), 0);
    EXPECT_EQ(Zvx_ReadFlatNVRAMByte(0x10), 0);
    // The cell holds 5Ah, as the flat read above shows, so this 0 is the answer of a refused call
    // and not the content.
    EXPECT_EQ(Zvx_ReadCMOSByte(0x2E), 0);
    EXPECT_FALSE(Zvx_WriteNVRAMByte(0x10, 1));
    EXPECT_FALSE(Zvx_WriteFlatNVRAMByte(0x10, 1));
    EXPECT_TRUE(Zvx_WriteCMOSByte(0x30, 0x77));  // true although nothing is written
    EXPECT_EQ(m.cmos[0x30], 0);
    // The trailing space makes sure that the error number ends after 87.
    EXPECT_TRUE(debug_has("Zvx_ReadNVRAMByte error:87 "));
    EXPECT_TRUE(debug_has("Zvx_WriteCMOSByte error:87 "));
}

TEST_F(HwAccessTest, TheClockIsRefusedDuringAnUpdate) {
    hwtest::FakeMachine& m = bind_nt();
    // The registers in the order of the first seven bytes of RtcTime, which is what allows the
    // plain memory comparison below. The values are handed over as stored, without conversion: 59h
    // stays 59h.
    const uint8_t regs[] = {0, 2, 4, 7, 8, 9, 0x32};
    const uint8_t values[] = {0x59, 0x58, 0x23, 0x31, 0x12, 0x99, 0x19};
    for (int i = 0; i < 7; ++i) m.cmos[regs[i]] = values[i];

    RtcTime t{};
    EXPECT_EQ(Zvx_ReadRTC(&t), 0u);
    EXPECT_EQ(std::memcmp(&t, values, 7), 0);
    EXPECT_EQ(t.done, 1);

    m.cmos[0x0A] = 0x80;  // update in progress
    RtcTime busy{};
    std::memset(&busy, 0xEE, sizeof busy);
    EXPECT_EQ(Zvx_ReadRTC(&busy), uint32_t(plat::kErrNoAccess));
    const RtcTime write{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x20, 0};
    // A copy, because the call sets done in the structure it is given.
    RtcTime w = write;
    EXPECT_EQ(Zvx_WriteRTC(&w), uint32_t(plat::kErrNoAccess));
    // The refused write has left the clock as it was.
    EXPECT_EQ(m.cmos[0], 0x59);

    // Bit 7, which marks an update, is clear in 26h, so the same write now goes through.
    m.cmos[0x0A] = 0x26;
    EXPECT_EQ(Zvx_WriteRTC(&w), 0u);
    EXPECT_EQ(w.done, 1);
    EXPECT_EQ(m.cmos[0x32], 0x20);
    EXPECT_EQ(m.cmos[9], 0x06);
}

TEST_F(HwAccessTest, PciSearchesReadsAndWrites) {
    hwtest::FakeMachine& m = use_fake();
    // A location is packed as bus << 8 | device << 3 | function. 0:3.0 gives 0018h, 2:1.1 gives
    // 0209h and 15:31.7 gives 0FFFh.
    m.add_pci(0, 3, 0, 0x8086, 0x1229, 0x020000);
    m.add_pci(2, 1, 1, 0x8086, 0x1229, 0x020001, 0x1D5A, 0xB134);  // same class, another interface
    m.add_pci(16, 0, 0, 0x1000, 0x0001, 0x010000, 0x1D5A, 0x4040);
    m.add_pci(15, 31, 7, 0x1000, 0x0001, 0x010000, 0x1D5A, 0x4040);
    grant_driver();
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);

    EXPECT_TRUE(Zvx_PCIAvailable());
    uint16_t where = 0xFFFF;
    EXPECT_EQ(Zvx_PCIUnitSearch(0x8086, 0x1229, 0, &where), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(where, 0x0018);
    EXPECT_EQ(Zvx_PCIUnitSearch(0x8086, 0x1229, 1, &where), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(where, 0x0209);
    // The third argument counts matches from 0, so index 2 asks for a third function that does not
    // exist. The location is then set to 0 and does not keep the previous result.
    EXPECT_EQ(Zvx_PCIUnitSearch(0x8086, 0x1229, 2, &where), ZVX_PCI_DEVICE_NOT_FOUND);
    EXPECT_EQ(where, 0);
    EXPECT_EQ(Zvx_PCIClassCodeSearch(0x0200FF, 1, &where), ZVX_PCI_SUCCESSFUL);  // the interface is ignored
    EXPECT_EQ(where, 0x0209);
    EXPECT_EQ(Zvx_PCIClassCodeSearch(0x010000, 0, &where), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(where, 0x0FFF);

    uint8_t b = 0;
    uint16_t w = 0;
    uint32_t l = 0;
    EXPECT_EQ(Zvx_PCIReadLong(0x0018, 0, &l), ZVX_PCI_SUCCESSFUL);
    // Register 0 holds the device ID in the high half and the vendor ID in the low half.
    EXPECT_EQ(l, 0x12298086u);
    EXPECT_EQ(Zvx_PCIReadByte(0x0209, 0x09, &b), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(b, 0x01);
    EXPECT_EQ(Zvx_PCIWriteWord(0x0018, 0x04, 0x0147), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(Zvx_PCIReadWord(0x0018, 0x04, &w), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(w, 0x0147);
    // An empty function reads all ones, and the status is still 0.
    EXPECT_EQ(Zvx_PCIReadWord(0x0100, 0x00, &w), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(w, 0xFFFF);

    // Only buses 0-15 are walked.
    EXPECT_EQ(Zvx_PCIGetAddress(0x1000, 0x0001, 0x1D5A, 0x4040, 0), 0x0FFF);
    // The same IDs also exist on bus 16, so a walk that went further would find a second match
    // here.
    EXPECT_EQ(Zvx_PCIGetAddress(0x1000, 0x0001, 0x1D5A, 0x4040, 1), -1);
    EXPECT_EQ(Zvx_PCIGetAddress(0x8086, 0x1229, 0x1D5A, 0xB134, 0), 0x0209);
    EXPECT_EQ(Zvx_PCIGetAddress(0x8086, 0x1229, 0, 0, 0), 0x0018);
}

// No usable driver: routed calls fail and keep their presets, NT-only calls
// do nothing and answer 0.
TEST_F(HwAccessTest, WithoutADriverEveryCallFailsQuietly) {
    hwtest::FakeMachine& m = use_fake();
    // The machine holds non-zero data and a PCI function, so the zeros and failures below come
    // from the missing driver and not from empty hardware.
    m.ports[0x71] = 0x42;
    m.add_pci(0, 0, 0, 0x8086, 0x7190);
    m.cmos[0] = 0x30;
    // The handler answers the start of the service with error 31, so the driver never runs and
    // initialisation fails. Handler and manual clock are needed for that one call and are removed
    // right after it.
    plat::service_register_handler("Vslzvx.sys", {[](const plat::ServiceConfig&) { return 31u; }, {}});
    plat::set_clock(std::make_shared<plat::ManualClock>());
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 5);
    plat::set_clock(nullptr);
    plat::service_register_handler("Vslzvx.sys", {});

    EXPECT_EQ(Zvx_InportByte(0x71), 0);
    EXPECT_FALSE(Zvx_OutportByte(0x70, 0));
    EXPECT_EQ(Zvx_PeekWord(0, 0), 0);
    EXPECT_FALSE(Zvx_PokeByte(0, 0, 1));
    EXPECT_EQ(Zvx_ReadFlatCMOSByte(0), 0);
    EXPECT_FALSE(Zvx_WriteFlatCMOSByte(0, 1));
    EXPECT_TRUE(Zvx_WriteCMOSByte(0, 1));
    EXPECT_FALSE(Zvx_PCIAvailable());
    // Starts non-zero so that the reset to 0 on failure can be seen. value below does the same.
    uint16_t where = 0x1234;
    EXPECT_EQ(Zvx_PCIUnitSearch(0x8086, 0x7190, 0, &where), ZVX_PCI_NOT_SUPPORTED);
    EXPECT_EQ(where, 0);
    uint32_t value = 0x1234;
    EXPECT_EQ(Zvx_PCIReadLong(0, 0, &value), ZVX_PCI_NOT_SUPPORTED);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Zvx_PCIWriteLong(0, 4, 7), ZVX_PCI_NOT_SUPPORTED);
    EXPECT_EQ(Zvx_PCIGetAddress(0x8086, 0x7190, 0, 0, 0), -1);
    EXPECT_EQ(Zvx_GetDriverVersion(), 0u);

    RtcTime t;
    std::memset(&t, 0xEE, sizeof t);
    EXPECT_EQ(Zvx_ReadRTC(&t), 0u);
    // The call returned 0, yet the structure is untouched. A caller that wants to know whether a
    // time was read has to clear done beforehand and look at it afterwards.
    EXPECT_EQ(t.seconds, 0xEE);
    EXPECT_EQ(Zvx_Peek32Addr(0, 4), 0u);
    EXPECT_EQ(Zvx_MapPhysicalMemory32(0, 16), nullptr);
    // Neither CMOS write above reached the machine, although Zvx_WriteCMOSByte answered true.
    EXPECT_EQ(m.cmos[0], 0x30);
}

TEST_F(HwAccessTest, The9xDeviceServesWhatTheNtDriverDoesNot) {
    hwtest::FakeMachine& m = use_fake();
    // NVRAM offset 5 is cell 80h + 5 = 85h of the simulated CMOS, and offset 6 is 86h.
    m.cmos[0x85] = 0x99;  // NVRAM: the second bank
    m.cmos[0x20] = 0x12;
    m.put32(0xF2000, 0xA1B2C3D4);
    m.add_pci(0, 7, 0, 0x8086, 0x7110);
    // The profile has to be set before initialisation. No driver is granted here, as the 9x device
    // serves the calls.
    plat::set_os_profile(plat::OsProfile::Win98);
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);

    EXPECT_EQ(Zvx_ReadNVRAMByte(0x05), 0x99);
    EXPECT_EQ(Zvx_ReadFlatNVRAMByte(0x05), 0x99);
    EXPECT_TRUE(Zvx_WriteNVRAMByte(0x06, 0x66));
    EXPECT_EQ(m.cmos[0x86], 0x66);
    EXPECT_EQ(Zvx_ReadCMOSByte(0x20), 0x12);
    EXPECT_TRUE(Zvx_WriteCMOSByte(0x21, 0x34));
    EXPECT_EQ(m.cmos[0x21], 0x34);
    EXPECT_TRUE(Zvx_WriteFlatCMOSByte(0x22, 0x56));
    EXPECT_EQ(m.cmos[0x22], 0x56);
    // The argument is a segment in the high word and an offset in the low word: F000:2000 is
    // F2000h.
    EXPECT_EQ(Zvx_PeekLong32Addr(0xF0002000), 0xA1B2C3D4u);
    uint16_t where = 0;
    EXPECT_EQ(Zvx_PCIUnitSearch(0x8086, 0x7110, 0, &where), ZVX_PCI_SUCCESSFUL);
    EXPECT_EQ(where, 0x0038);

    // The NT-only functions never reach the 9x device.
    RtcTime t;
    std::memset(&t, 0xEE, sizeof t);
    EXPECT_EQ(Zvx_ReadRTC(&t), 0u);
    EXPECT_EQ(t.done, 0xEE);
    EXPECT_EQ(Zvx_Peek32Addr(0xF2000, 4), 0u);
    EXPECT_EQ(Zvx_Poke32Addr(0x600, 1, 1), 0u);
    EXPECT_EQ(m.mem()[0x600], 0);
    EXPECT_EQ(Zvx_MapPhysicalMemory32(0xF0000, 16), nullptr);

    // A refused 9x request reports itself by name.
    EXPECT_EQ(Zvx_ReadCMOSFeatureByte(3), 0);
    EXPECT_TRUE(debug_has("Zvx_ReadCMOSFeatureByte Failed --> GetLastError: "));
}

// This machine's PCI functions, as sysfs lists them for domain 0.
std::set<std::pair<uint32_t, uint16_t>> host_pci_functions() {
    std::set<std::pair<uint32_t, uint16_t>> found;
    DIR* dir = opendir("/sys/bus/pci/devices");
    // Without this directory the set is empty, and the test that uses it is skipped.
    if (!dir) return found;
    while (dirent* e = readdir(dir)) {
        unsigned domain, bus, dev, fn;
        // Entries look like 0000:00:1f.3, with hexadecimal numbers. That one gives 1Fh << 3 | 3 =
        // 00FBh. The entries "." and ".." do not parse and are passed over, as are other domains,
        // because the 16-bit location has no room for a domain.
        if (sscanf(e->d_name, "%x:%x:%x.%x", &domain, &bus, &dev, &fn) != 4 || domain != 0) continue;
        const std::string base = std::string("/sys/bus/pci/devices/") + e->d_name;
        unsigned vendor = 0, device = 0;
        std::ifstream(base + "/vendor") >> std::hex >> vendor;
        std::ifstream(base + "/device") >> std::hex >> device;
        // Packed as device << 16 | vendor, which the test below takes apart again for the search.
        found.insert({device << 16 | vendor, uint16_t(bus << 8 | dev << 3 | fn)});
    }
    closedir(dir);
    return found;
}

TEST_F(HwAccessTest, OnThisHostTheUnitSearchFindsTheRealFunctions) {
    const auto expected = host_pci_functions();
    if (expected.empty()) GTEST_SKIP() << "no PCI functions in sysfs";
    plat::install_machine(plat::make_host_machine());
    grant_driver();
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    EXPECT_TRUE(Zvx_PCIAvailable());

    // Several functions can share one ID. Each ID is searched once, and the index n then steps
    // through its functions until the search fails.
    std::set<uint32_t> ids;
    for (const auto& f : expected) ids.insert(f.first);
    std::set<std::pair<uint32_t, uint16_t>> seen;
    for (uint32_t id : ids) {
        uint16_t where = 0;
        for (uint16_t n = 0; Zvx_PCIUnitSearch(uint16_t(id), uint16_t(id >> 16), n, &where) == ZVX_PCI_SUCCESSFUL;
             ++n)
            seen.insert({id, where});
    }
    // Comparing whole sets catches functions that the search misses as well as ones that it
    // invents.
    EXPECT_EQ(seen, expected);
}

}  // namespace
