// Device enumeration exports over registry fixtures of each family, the
// configuration manager stand-in, and the host's device keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../devenum/devenum.h"
#include "platform/hardware.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

// Builds one full descriptor: the count 1, interface type, bus number, version and revision, the
// number of partials, then 16 bytes for each partial. That makes 20 + 16n bytes, so four partials
// give 84. Each input array is the partial's type followed by its three data words.
std::vector<uint8_t> resource_list(std::initializer_list<std::array<uint32_t, 4>> partials) {
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t x) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(x >> (8 * i)));
    };
    put32(1);
    put32(5);
    put32(0);
    put32(0x00010001);
    put32(uint32_t(partials.size()));
    for (const auto& p : partials) {
        out.push_back(uint8_t(p[0]));
        // The sharing byte; the two bytes after it are the flags. Together with the type they fill
        // the four bytes before the data.
        out.push_back(1);
        out.push_back(0);
        out.push_back(0);
        put32(p[1]);
        put32(p[2]);
        put32(p[3]);
    }
    return out;
}
// The start address is 64 bits wide, low word first, so the word between start and length is its
// upper half.
std::array<uint32_t, 4> port(uint32_t s, uint32_t len) { return {1, s, 0, len}; }
// The level also serves as the vector, and the last word is the processor mask, here the first
// processor.
std::array<uint32_t, 4> irq(uint32_t level) { return {2, level, level, 1}; }
std::array<uint32_t, 4> mem(uint32_t s, uint32_t len) { return {3, s, 0, len}; }
std::array<uint32_t, 4> dma(uint32_t ch) { return {4, ch, 0, 0}; }

// The assertions end this helper and not the calling test, which goes on with whatever the
// registry then holds.
void set_value(plat::HKey root, const std::string& path, const char* name, uint32_t type,
               const std::vector<uint8_t>& data) {
    plat::HKey key = 0;
    ASSERT_EQ(plat::reg_create_key(root, path.c_str(), &key), 0u) << path;
    ASSERT_EQ(plat::reg_set_value(key, name, type, data.data(), uint32_t(data.size())), 0u);
    plat::reg_close_key(key);
}

void load(const std::string& text) {
    std::string error;
    ASSERT_TRUE(plat::reg_load_text_string(text, &error)) << error;
}

// A machine that is not the host, so no host keys are written.
class NotHost : public plat::Machine {
public:
    std::string name() const override { return "fixture"; }
    // The assignment binds tighter than the comma: the value is set first, then true is returned.
    bool port_read(uint16_t, unsigned, uint32_t* v) override { return *v = 0xFFFFFFFF, true; }
    bool port_write(uint16_t, unsigned, uint32_t) override { return true; }
    bool mem_read(uint32_t, void*, size_t) override { return false; }
    bool mem_write(uint32_t, const void*, size_t) override { return false; }
    void* mem_map(uint32_t, size_t) override { return nullptr; }
    void mem_unmap(void*, size_t) override {}
    bool mem_physical_of(const void*, uint32_t*) override { return false; }
    bool mem_allocate(size_t, uint32_t*) override { return false; }
    // All ones as the vendor number means that no function answers, so a scan of this machine
    // finds no PCI device.
    bool pci_read(unsigned, unsigned, unsigned, unsigned, unsigned, uint32_t* v) override { return *v = ~0u, true; }
    bool pci_write(unsigned, unsigned, unsigned, unsigned, unsigned, uint32_t) override { return true; }
    bool cmos_read(unsigned, uint8_t*) override { return false; }
    bool cmos_write(unsigned, uint8_t) override { return false; }
    unsigned processor_count() override { return 1; }
    uint32_t gdt_allocate(uint16_t*) override { return plat::kStatusNotSupported; }
    uint32_t gdt_release(uint16_t) override { return plat::kStatusNotSupported; }
    uint32_t gdt_get(uint16_t, uint8_t[8]) override { return plat::kStatusNotSupported; }
    uint32_t gdt_set(uint16_t, const uint8_t[8]) override { return plat::kStatusNotSupported; }
    bool bios_call32(uint32_t, plat::BiosRegs&) override { return false; }
    bool bios_call16(uint32_t, plat::BiosRegs&) override { return false; }
    bool bios_call_pnp(uint32_t, const uint8_t*, size_t, uint16_t*) override { return false; }
};

class DevEnumTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        plat::reg_reset();
        plat::install_machine(std::make_unique<NotHost>());
        // The device list is kept once built, so a list from an earlier test has to be dropped or
        // this test would read it. Building waits for the first export call, which lets each test
        // choose its system and fill the registry first.
        zvx::devenum::reset_for_test();
    }
    void TearDown() override {
        zvx::devenum::reset_for_test();
        plat::install_machine(nullptr);
        plat::reset_os_profile();
        plat::reg_reset();
    }
    std::string name_of(uint32_t i) {
        // Zeroed first, so a failed read gives an empty name as well as a recorded failure.
        RegDeviceRecord d{};
        EXPECT_TRUE(GetRegDevice(i, &d));
        return d.Name;
    }
    std::string text(uint32_t device, const char* name) {
        char value[64] = "?";
        // The marker tells a missing string from an empty one. A value longer than 63 characters
        // would come back cut.
        return GetRegKeyString(device, sizeof value, name, value) ? value : "<none>";
    }
};

const std::string kEnum = "SYSTEM\\CurrentControlSet\\Enum\\";

// Three devices: a printer port with one resource of each kind, a board device with three lists in
// three subkeys, and a device that has text but no resources. The tests of this family rely on
// their order and on the counts.
void cm_fixture() {
    load(R"REG(
[HKLM\SYSTEM\CurrentControlSet\Enum\ACPI\PNP0400\1]
"HardwareID"=multi_sz:"ACPI\\PNP0400","*PNP0400"
"DeviceDesc"=sz:"Printer Port"
"FriendlyName"=sz:"Printer Port (LPT1)"
"Class"=sz:"Ports"
"ConfigFlags"=dword:0
[HKLM\SYSTEM\CurrentControlSet\Enum\ACPI\PNP0C02\0]
"HardwareID"=multi_sz:"*PNP0C02 extra"
"Class"=sz:"system"
"phantom"=dword:1
[HKLM\SYSTEM\CurrentControlSet\Enum\ROOT\NOTEXT\0000]
"HardwareID"=multi_sz:"ROOT\\NOTEXT"
[HKLM\SYSTEM\CurrentControlSet\Enum\ROOT\NOTEXT\0000\Device Parameters]
"Setting"=sz:"x"
"Other"=sz:"y"
)REG");
    set_value(plat::kHkeyLocalMachine, kEnum + "ACPI\\PNP0400\\1\\Control", "AllocConfig", plat::kRegResourceList,
              resource_list({port(0x378, 8), irq(7), mem(0xD8000, 0x1000), dma(3)}));
    // AllocConfig is read first, BootConfig later: the mark then holds.
    set_value(plat::kHkeyLocalMachine, kEnum + "ACPI\\PNP0C02\\0\\A", "AllocConfig", plat::kRegResourceList,
              resource_list({port(0x4D0, 2)}));
    // This range is the one that lasts: it replaces the AllocConfig list, and the second
    // BootConfig below does not replace it.
    set_value(plat::kHkeyLocalMachine, kEnum + "ACPI\\PNP0C02\\0\\B", "BootConfig", plat::kRegResourceList,
              resource_list({port(0x800, 0x80)}));
    set_value(plat::kHkeyLocalMachine, kEnum + "ACPI\\PNP0C02\\0\\C", "BootConfig", plat::kRegResourceList,
              resource_list({port(0x900, 0x10)}));
}

TEST_F(DevEnumTest, ConfigurationManagerTree) {
    plat::set_os_profile(plat::OsProfile::WinXp);
    cm_fixture();
    // The LPT, the board device once per reading of its three lists (each
    // ends the same), and the text-only device once per value of its
    // subkey (no resources: never a duplicate).
    ASSERT_EQ(GetRegDeviceCount(), 4u);
    EXPECT_EQ(name_of(0), "Printer Port (LPT1)");
    EXPECT_EQ(name_of(1), "ACPI\\PNP0C02");
    EXPECT_EQ(name_of(2), "ROOT\\NOTEXT");
    EXPECT_EQ(name_of(3), "ROOT\\NOTEXT");

    // The board has a single resource although it has three lists: the first BootConfig, whose 80h
    // ports from 800h end at 87Fh.
    RegDeviceRecord board{};
    ASSERT_TRUE(GetRegDevice(1, &board));
    EXPECT_EQ(board.IsMotherboard, 1);
    EXPECT_EQ(board.IsPhantom, 1);
    ASSERT_EQ(GetRegResourceCount(1), 1u);
    RegResourceRecord r{};
    ASSERT_TRUE(GetRegResource(1, 0, &r));
    EXPECT_EQ(r.Start, 0x800u);
    EXPECT_EQ(r.End, 0x87Fu);

    ASSERT_EQ(GetRegResourceCount(0), 4u);
    // The exports number the kinds differently from the registry. The list holds port, interrupt,
    // memory, DMA, which are 1, 2, 3, 4 there and come out as 3, 1, 4, 2 here.
    const uint32_t kinds[] = {3, 1, 4, 2};
    for (uint32_t i = 0; i < 4; ++i) {
        RegResourceRecord rr{};
        // Set beforehand because an interrupt or a DMA channel has no end: the export leaves the
        // field alone, and the mark must survive.
        rr.End = 0xABCD;
        ASSERT_TRUE(GetRegResource(0, i, &rr));
        EXPECT_EQ(rr.Type, kinds[i]);
        if (kinds[i] == 1 || kinds[i] == 2) {
            EXPECT_EQ(rr.End, 0xABCDu) << "End is the caller's";
        }
    }
    // A dword value is given as hexadecimal text, and value names match whatever their case.
    EXPECT_EQ(text(0, "configflags"), "0x0");
    EXPECT_EQ(text(0, "DEVICEDESC"), "Printer Port");
    EXPECT_EQ(text(0, "Nothing"), "<none>");
    EXPECT_EQ(GetRegDriverCount(0), 0u);
}

TEST_F(DevEnumTest, BadIndicesAndSmallBuffers) {
    plat::set_os_profile(plat::OsProfile::WinXp);
    cm_fixture();
    // The count is also the first index out of range, which the calls below use.
    const uint32_t n = GetRegDeviceCount();
    RegDeviceRecord d{};
    // A pattern no zeroed or filled record would show, so a failed call that still touched the
    // buffer would be noticed.
    std::memset(&d, 0x5A, sizeof d);
    EXPECT_FALSE(GetRegDevice(n, &d));
    EXPECT_EQ(uint8_t(d.Name[0]), 0x5A);
    EXPECT_FALSE(GetRegDevice(0, nullptr));
    EXPECT_EQ(GetRegResourceCount(n), 0u);
    EXPECT_EQ(GetRegDriverCount(0xFFFFFFFFu), 0u);
    EXPECT_EQ(GetRegStringCount(n), 0u);
    RegResourceRecord r{};
    // Device 0 has resources 0 to 3, so 4 is the first that fails.
    EXPECT_FALSE(GetRegResource(0, 4, &r));
    RegDriverRecord drv{};
    EXPECT_FALSE(GetRegDriver(0, 0, &drv));
    char name[8] = "xxxxxxx", value[8] = "xxxxxxx";
    // The size includes the closing zero: size 1 leaves room for no character and still succeeds.
    // Size 5 cuts "HardwareID" to "Hard" and "ACPI\PNP0400" to "ACPI". The x filling shows that
    // the zero was really written.
    ASSERT_TRUE(GetRegString(0, 0, 1, name, value));
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(value, "");
    ASSERT_TRUE(GetRegString(0, 0, 5, name, value));
    EXPECT_STREQ(name, "Hard");
    EXPECT_STREQ(value, "ACPI");
    EXPECT_FALSE(GetRegString(0, GetRegStringCount(0), 5, name, value));
    EXPECT_FALSE(GetRegKeyString(0, 5, nullptr, value));
    // Kinds 1 to 4 have names; 0 and 5 are the values just outside.
    const char* expected[] = {"Unknown", "IRQ", "DMA", "I/O", "MEM", "Unknown"};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_STREQ(GetResourceTypeDescr(k), expected[k]);
}

// A list whose guard word was overwritten reads as empty at every export.
TEST_F(DevEnumTest, CorruptListsGiveFailureResults) {
    plat::set_os_profile(plat::OsProfile::WinXp);
    cm_fixture();
    auto* viewer = zvx::devenum::device_list();
    ASSERT_NE(viewer, nullptr);
    ASSERT_GT(GetRegDeviceCount(), 0u);
    // The list holds pointers to devices and At gives the place of one, hence the two
    // dereferences.
    auto& lpt = **viewer->Devices.At(0);
    lpt.Resources.Guard = 0;
    lpt.Strings.Guard = 0;
    RegResourceRecord r{};
    EXPECT_EQ(GetRegResourceCount(0), 0u);
    EXPECT_FALSE(GetRegResource(0, 0, &r));
    char value[16];
    EXPECT_FALSE(GetRegKeyString(0, sizeof value, "FriendlyName", value));
    // The inner guards are restored before the outer one is broken, so the next failures can come
    // from the device list alone.
    lpt.Resources.Guard = lpt.Strings.Guard = kHrvListGuard;
    viewer->Devices.Guard = 0;
    EXPECT_EQ(GetRegDeviceCount(), 0u);
    RegDeviceRecord d{};
    EXPECT_FALSE(GetRegDevice(0, &d));
    // Put back so that TearDown drops an intact list.
    viewer->Devices.Guard = kHrvListGuard;
}

TEST_F(DevEnumTest, ListIsBuiltOnceAndKept) {
    plat::set_os_profile(plat::OsProfile::WinXp);
    cm_fixture();
    ASSERT_EQ(GetRegDeviceCount(), 4u);
    // The registry is empty from here on, so the 4 below can come from the kept list alone.
    plat::reg_reset();
    EXPECT_EQ(GetRegDeviceCount(), 4u);
    plat::set_os_profile(plat::OsProfile::Unknown);
    // Drops the list, so the next count is a fresh reading: an unknown system over an empty
    // registry gives none.
    zvx::devenum::reset_for_test();
    EXPECT_EQ(GetRegDeviceCount(), 0u);
}

TEST_F(DevEnumTest, Nt4ResourceMap) {
    plat::set_os_profile(plat::OsProfile::Nt4);
    const std::string map = "HARDWARE\\ResourceMap\\";
    // Written twice below, as translated and as raw resources of the same device. The total of 2
    // shows that the pair makes one device, the other being the PC HAL.
    const auto list = resource_list({port(0x3F8, 8), irq(4), dma(1), mem(0xC8000, 0x100)});
    set_value(plat::kHkeyLocalMachine, map + "LOADED SERIAL DRIVER RESOURCES\\Serial", "\\Device\\Serial0.Translated",
              plat::kRegResourceList, list);
    set_value(plat::kHkeyLocalMachine, map + "LOADED SERIAL DRIVER RESOURCES\\Serial", "\\Device\\Serial0.Raw",
              plat::kRegResourceList, list);
    // Nothing stands before the suffix of this value name, so the device has no instance in
    // brackets and takes the name of its key.
    set_value(plat::kHkeyLocalMachine, map + "Hardware Abstraction Layer\\PC HAL", ".Translated",
              plat::kRegResourceList, resource_list({port(0x20, 2)}));
    ASSERT_EQ(GetRegDeviceCount(), 2u);
    EXPECT_EQ(name_of(0), "Serial (Serial0)");
    EXPECT_EQ(GetRegResourceCount(0), 4u);
    EXPECT_EQ(text(0, "DeviceInstance"), "Serial0");
    EXPECT_EQ(text(0, "DeviceCategory"), "Serial");
    RegDeviceRecord hal{};
    ASSERT_TRUE(GetRegDevice(1, &hal));
    EXPECT_STREQ(hal.Name, "PC HAL");
    EXPECT_EQ(hal.IsMotherboard, 1);
    EXPECT_EQ(GetRegStringCount(1), 1u);
}

// Builds a Windows 9x allocation: an eight-byte head, then records that each start with a
// four-byte kind, ended by kind 0. Records differ in length by kind: 20 bytes for memory, 16 for
// I/O, 8 for DMA and 12 for an interrupt, so the whole is 68 bytes. A wrong length in one record
// would shift each one after it.
std::vector<uint8_t> allocation_9x() {
    std::vector<uint8_t> a = {0x00, 0x04, 0, 0, 0, 0, 0, 0};
    // Appends each value low byte first in w bytes, so the same call serves the 16-bit and the
    // 32-bit fields.
    auto put = [&](std::initializer_list<uint32_t> v, unsigned w) {
        for (uint32_t x : v)
            for (unsigned i = 0; i < w; ++i) a.push_back(uint8_t(x >> (8 * i)));
    };
    // These kinds are a third numbering: memory is 1 here, 3 in an NT resource list and 4 at the
    // exports.
    put({1}, 4), put({0, 0}, 2), put({0xE0000, 0xE3FFF}, 4), put({0, 0}, 2);  // memory
    put({2}, 4), put({0, 0, 0x378, 0x37F, 0}, 2), put({0}, 2);              // I/O
    put({3}, 4), a.insert(a.end(), {0, 3, 0, 0});                           // DMA 3
    put({4}, 4), put({0, 7, 0, 0}, 2);                                      // IRQ 7
    put({0}, 4);                                                            // four bytes after the last
    return a;
}

TEST_F(DevEnumTest, Win9xConfigManager) {
    plat::set_os_profile(plat::OsProfile::Win98);
    // The nodes under Config Manager name their hardware key, which holds the texts. The Driver
    // value there leads on to the class key, whose PortDriver is the driver's file.
    load(R"REG(
[HKLM\Enum\ISAPNP\LPT\0]
"DeviceDesc"=sz:"ECP Printer Port (LPT1)"
"Driver"=sz:"Ports\\0000"
"Mfg"=sz:"(Standard port types)"
[HKLM\Enum\Root\Board\0]
"DeviceDesc"=sz:"System board Motherboard"
[HKLM\System\CurrentControlSet\Services\Class\Ports\0000]
"PortDriver"=sz:"lpt.vxd"
[HKDD\Config Manager\Enum\C0001]
"HardWareKey"=sz:"ISAPNP\\LPT\\0"
[HKDD\Config Manager\Enum\C0002]
"HardWareKey"=sz:"ISAPNP\\LPT\\0"
[HKDD\Config Manager\Enum\C0003]
"HardWareKey"=sz:"Root\\Board\\0"
[HKDD\Config Manager\Enum\C0004]
"Nothing"=sz:""
[HKDD\Config Manager\Enum\C0005]
"Other"=sz:""
)REG");
    set_value(plat::kHkeyDynData, "Config Manager\\Enum\\C0001", "Allocation", plat::kRegBinary, allocation_9x());
    // Five nodes give three devices: the first two share a hardware key and count once, the board
    // is the second, and the last two, without a key, make one nameless device.
    ASSERT_EQ(GetRegDeviceCount(), 3u);
    EXPECT_EQ(name_of(0), "ECP Printer Port (LPT1)");
    EXPECT_EQ(name_of(1), "System board Motherboard");
    EXPECT_EQ(name_of(2), "");  // the nodes without a hardware key, once
    RegDeviceRecord board{};
    GetRegDevice(1, &board);
    EXPECT_EQ(board.IsMotherboard, 1);
    ASSERT_EQ(GetRegResourceCount(0), 4u);
    // The order of the allocation is kept: memory, I/O, DMA, interrupt, in the numbering of the
    // exports.
    const uint32_t kinds[] = {4, 3, 2, 1}, starts[] = {0xE0000, 0x378, 3, 7};
    for (uint32_t i = 0; i < 4; ++i) {
        RegResourceRecord r{};
        ASSERT_TRUE(GetRegResource(0, i, &r));
        EXPECT_EQ(r.Type, kinds[i]);
        EXPECT_EQ(r.Start, starts[i]);
    }
    ASSERT_EQ(GetRegDriverCount(0), 1u);
    RegDriverRecord drv{};
    ASSERT_TRUE(GetRegDriver(0, 0, &drv));
    EXPECT_STREQ(drv.DriverName, "lpt.vxd");
    EXPECT_STREQ(drv.Description, "ECP Printer Port (LPT1)");
    EXPECT_EQ(text(0, "mfg"), "(Standard port types)");
    // The three texts of the hardware key: DeviceDesc, Driver and Mfg.
    EXPECT_EQ(GetRegStringCount(0), 3u);
}

void write(const std::filesystem::path& p, const std::string& text) {
    // The folders are made first, since opening a stream does not create them.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A sysfs and proc tree as the kernel lays them out.
TEST_F(DevEnumTest, HostKeysFromSysfsAndProc) {
    plat::set_os_profile(plat::OsProfile::WinXp);
    const std::filesystem::path root = dir();
    const auto nic = root / "sys/bus/pci/devices/0000:00:19.0";
    write(nic / "vendor", "0x8086\n");
    write(nic / "device", "0x15b8\n");
    write(nic / "class", "0x020000\n");
    write(nic / "subsystem_vendor", "0x1028\n");
    write(nic / "subsystem_device", "0x06b9\n");
    write(nic / "revision", "0x10\n");
    write(nic / "irq", "16\n");
    // Each line gives start, end and flags. The line of zeros is an unused range and the last lies
    // above 4 GiB, so two ranges remain; with interrupt 16 the controller has three resources.
    write(nic / "resource",
          "0x00000000f7100000 0x00000000f711ffff 0x0000000000040200\n"
          "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
          "0x000000000000f080 0x000000000000f09f 0x0000000000040101\n"
          "0x0000004000000000 0x000000400007ffff 0x0000000000140204\n");  // above 4 GiB: left out
    const auto bridge = root / "sys/bus/pci/devices/0000:00:00.0";
    write(bridge / "vendor", "0x8086\n");
    write(bridge / "device", "0x191f\n");
    write(bridge / "class", "0x060000\n");
    write(bridge / "irq", "0\n");
    write(bridge / "resource", "");
    // As a PC's kernel nests them: the legacy devices inside the root bus
    // window, a driver's range inside its PCI function.
    write(root / "proc/ioports",
          "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n  0060-0060 : keyboard\n  0064-0064 : keyboard\n"
          "  0070-0077 : rtc0\n0cf8-0cff : PCI conf1\n0d00-ffff : PCI Bus 0000:00\n  f080-f09f : 0000:00:19.0\n"
          "    f080-f09f : e1000e\n");
    // The keyboard, the clock and the timer appear here by interrupt. The clock also has ports in
    // the file above, and both belong to one device.
    write(root / "proc/interrupts",
          "           CPU0       CPU1\n  0:         20          0   IO-APIC   2-edge      timer\n"
          "  1:          0          9   IO-APIC   1-edge      i8042\n  8:          0          0   IO-APIC   8-edge      rtc0\n"
          " 16:       1000          0   IO-APIC  16-fasteoi   ehci_hcd:usb1\nNMI:          0          0   Non-maskable interrupts\n");
    write(root / "proc/dma", " 4: cascade\n");

    // Two PCI functions and five others: dma1, keyboard, rtc0, timer and cascade. The entries for
    // PCI conf1 and ehci_hcd:usb1 make no device.
    EXPECT_EQ(zvx::devenum::fill_host_device_keys(root.string()), 2u + 5u);
    // Existing device keys are left alone.
    EXPECT_EQ(zvx::devenum::fill_host_device_keys(root.string()), 0u);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < GetRegDeviceCount(); ++i) names.push_back(name_of(i));
    ASSERT_EQ(names.size(), 7u);
    // Gives the first match or -1. It reads names afresh at each call, so it also serves the
    // families below, where names is filled again.
    const auto find = [&](const std::string& n) {
        for (uint32_t i = 0; i < names.size(); ++i)
            if (names[i] == n) return int(i);
        return -1;
    };
    const int n = find("Network controller 8086:15b8");
    ASSERT_GE(n, 0);
    ASSERT_EQ(GetRegResourceCount(uint32_t(n)), 3u);
    RegResourceRecord r{};
    ASSERT_TRUE(GetRegResource(uint32_t(n), 0, &r));
    EXPECT_EQ(r.Type, 4u);
    // The 64-bit text of the resource file comes back as a 32-bit address.
    EXPECT_EQ(r.Start, 0xF7100000u);
    EXPECT_EQ(r.End, 0xF711FFFFu);
    ASSERT_TRUE(GetRegResource(uint32_t(n), 1, &r));
    EXPECT_EQ(r.Type, 3u);
    EXPECT_EQ(r.Start, 0xF080u);
    ASSERT_TRUE(GetRegResource(uint32_t(n), 2, &r));
    EXPECT_EQ(r.Type, 1u);
    EXPECT_EQ(r.Start, 16u);
    const int kbd = find("keyboard");
    ASSERT_GE(kbd, 0);
    EXPECT_EQ(GetRegResourceCount(uint32_t(kbd)), 3u);  // two port ranges and IRQ 1
    RegDeviceRecord board{};
    // A name that is not found gives -1, which becomes FFFFFFFFh as an index; that is out of
    // range, so the assertion fails instead of reading another device.
    ASSERT_TRUE(GetRegDevice(uint32_t(find("Bridge device 8086:191f")), &board));
    EXPECT_EQ(board.IsMotherboard, 1);
    EXPECT_GE(find("cascade"), 0);
    EXPECT_GE(find("timer"), 0);
    EXPECT_GE(find("dma1"), 0);
    EXPECT_EQ(find("e1000e"), -1);  // the network controller's own range
    EXPECT_EQ(find("i8042"), -1);   // the keyboard's interrupts, under the keyboard
    // The older families' readers find the same devices in their own keys.
    struct Family {
        plat::OsProfile p;
        const char* nic;
    };
    // Windows NT 4.0 adds the location to the name, with colons and the dot turned into
    // underscores: 0000:00:19.0 becomes 0000_00_19_0.
    const Family families[] = {
        {plat::OsProfile::Nt4, "Network controller 8086:15b8 (0000_00_19_0)"},
        {plat::OsProfile::Win98, "Network controller 8086:15b8"},
    };
    for (const auto& f : families) {
        plat::set_os_profile(f.p);
        // Without this the list of the previous family would be read again. The keys are not
        // written anew: the one call above wrote those of each family.
        zvx::devenum::reset_for_test();
        names.clear();
        for (uint32_t i = 0; i < GetRegDeviceCount(); ++i) names.push_back(name_of(i));
        ASSERT_EQ(names.size(), 7u);
        const int i = find(f.nic);
        ASSERT_GE(i, 0) << f.nic;
        // At least two, because the port range at index 1 is what gets compared across the
        // families.
        ASSERT_GE(GetRegResourceCount(uint32_t(i)), 2u) << f.nic;
        ASSERT_TRUE(GetRegResource(uint32_t(i), 1, &r));
        EXPECT_EQ(r.Type, 3u);
        EXPECT_EQ(r.Start, 0xF080u);
        EXPECT_EQ(r.End, 0xF09Fu);
    }
}

// Lines the kernel would never write are passed over, never the end of the
// read: numbers too large for any field, non-ASCII names, ranges not in hex.
TEST_F(DevEnumTest, HostFilesWithOddLines) {
    plat::set_os_profile(plat::OsProfile::WinXp);
    const std::filesystem::path root = dir();
    write(root / "proc/ioports", "zz-yy : junk\n03f8-03ff : serial\n");
    write(root / "proc/interrupts",
          "           CPU0\n 99999999999999999999:  1  IO-APIC   1-edge  bogus\n"
          "  4:          5   IO-APIC   4-edge      ttyS0\n  3:  0  IO-APIC  3-edge  caf\xC3\xA9\n");
    write(root / "proc/dma", " 99999999999: huge\n 2: floppy\n");
    // One good line in the port file, two in the interrupt file and one in the DMA file. Here
    // serial and ttyS0 stay two devices, as there is no tty folder to join them.
    EXPECT_EQ(zvx::devenum::fill_host_device_keys(root.string()), 4u);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < GetRegDeviceCount(); ++i) names.push_back(name_of(i));
    // Sorted because the order in which the files are read is not what is tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9", "floppy", "serial", "ttyS0"}));
}

// A serial port the driver found is one device with its eight ports and its
// interrupt, whether or not it is open; a tty without a UART is none.
TEST_F(DevEnumTest, HostSerialPortsFromTheirTtys) {
    plat::set_os_profile(plat::OsProfile::WinXp);
    const std::filesystem::path root = dir();
    // Writes the three files of one tty: its first port, its interrupt and its type, where 0
    // stands for no UART.
    const auto tty = [&](const char* name, const char* port, const char* irq, const char* type) {
        write(root / "sys/class/tty" / name / "port", port);
        write(root / "sys/class/tty" / name / "irq", irq);
        write(root / "sys/class/tty" / name / "type", type);
    };
    tty("ttyS0", "0x3F8\n", "4\n", "4\n");
    tty("ttyS1", "0x2F8\n", "3\n", "4\n");
    tty("ttyS2", "0x3E8\n", "4\n", "0\n");  // no UART there
    write(root / "proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  02f8-02ff : serial\n  03f8-03ff : serial\n");
    // Interrupt 3 is not listed, as for a port nobody has open, so that of ttyS1 has to come from
    // its own tty file.
    write(root / "proc/interrupts", "           CPU0\n  4:          5   IO-APIC   4-edge      ttyS0\n");
    write(root / "proc/dma", "");
    // The two port ranges called serial add no device, because the ttys already hold them; ttyS2
    // adds none either.
    EXPECT_EQ(zvx::devenum::fill_host_device_keys(root.string()), 2u);
    ASSERT_EQ(GetRegDeviceCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const std::string name = name_of(i);
        const bool com1 = name == "ttyS0";
        EXPECT_TRUE(com1 || name == "ttyS1") << name;
        ASSERT_EQ(GetRegResourceCount(i), 2u) << name;  // the IRQ once, though both files name it
        RegResourceRecord r{};
        ASSERT_TRUE(GetRegResource(i, 0, &r));
        EXPECT_EQ(r.Type, 3u);
        EXPECT_EQ(r.Start, com1 ? 0x3F8u : 0x2F8u);
        // Eight ports from the first one: 3F8h + 8 - 1 is 3FFh. The length comes from neither the
        // tty's port file nor its type file.
        EXPECT_EQ(r.End, com1 ? 0x3FFu : 0x2FFu);
        ASSERT_TRUE(GetRegResource(i, 1, &r));
        EXPECT_EQ(r.Type, 1u);
        EXPECT_EQ(r.Start, com1 ? 4u : 3u);
    }
}

// The simulated reference machine's keys come from its PCI functions and
// its input devices.
TEST_F(DevEnumTest, ReferenceMachinePciFunctions) {
    plat::set_os_profile(plat::OsProfile::WinXp);
    std::string error;
    auto m = plat::make_machine("sim:reference", &error);
    ASSERT_NE(m, nullptr) << error;
    plat::install_machine(std::move(m));
    // The fixture's reset was made for the machine without devices; this one makes the next
    // listing start from the reference machine.
    zvx::devenum::reset_for_test();
    // 15 functions; a PS/2 keyboard and mouse, a joystick, three USB
    // HID devices (the composite device's keyboard and mouse, a mouse), and
    // the parallel port.
    ASSERT_EQ(GetRegDeviceCount(), 22u);
    // Set when a location turns up. Without them the loop would pass even if none of the three
    // devices were listed.
    bool ide = false, display = false, keyboard = false;
    for (uint32_t i = 0; i < GetRegDeviceCount(); ++i) {
        char location[32] = "";
        // Each device of this machine must have a location, so one without it ends the test here.
        ASSERT_TRUE(GetRegKeyString(i, sizeof location, "LocationInformation", location));
        RegResourceRecord r{};
        if (std::string(location) == "0000:00:01.1") {
            ASSERT_EQ(GetRegResourceCount(i), 1u);
            ASSERT_TRUE(GetRegResource(i, 0, &r));
            EXPECT_EQ(r.Type, 3u);
            EXPECT_EQ(r.Start, 0xF000u);
            EXPECT_EQ(r.End, 0xF00Fu);
            ide = true;
        } else if (std::string(location) == "0000:00:02.0") {
            ASSERT_EQ(GetRegResourceCount(i), 3u);
            ASSERT_TRUE(GetRegResource(i, 0, &r));
            EXPECT_EQ(r.Type, 4u);
            // End is the last address and not the one after it, so the size needs + 1. Where the
            // range starts is left open.
            EXPECT_EQ(r.End - r.Start + 1, 16u << 20);
            ASSERT_TRUE(GetRegResource(i, 1, &r));
            EXPECT_EQ(r.Start, 0xE1000000u);
            EXPECT_EQ(r.End, 0xE1003FFFu);
            ASSERT_TRUE(GetRegResource(i, 2, &r));
            EXPECT_EQ(r.Type, 1u);
            EXPECT_EQ(r.Start, 11u);
            display = true;
        } else if (std::string(location) == "isa0060/serio0/input0") {
            ASSERT_EQ(GetRegResourceCount(i), 3u);  // ports 60h and 64h, interrupt 1
            keyboard = true;
        }
    }
    EXPECT_TRUE(ide);
    EXPECT_TRUE(display);
    EXPECT_TRUE(keyboard);
}

// On this machine the exports list its real PCI functions.
TEST_F(DevEnumTest, ThisHostsPciDevices) {
    std::error_code ec;
    // An absent folder sets ec instead of throwing, which leaves the count at 0 and skips the test
    // below.
    size_t functions = 0;
    for (auto it = std::filesystem::directory_iterator("/sys/bus/pci/devices", ec);
         !ec && it != std::filesystem::directory_iterator(); ++it)
        ++functions;
    if (functions == 0) GTEST_SKIP() << "no PCI functions in sysfs";
    plat::set_os_profile(plat::OsProfile::WinXp);
    // The one test here that reads the real machine; it comes after the skip, so a system without
    // PCI in sysfs never gets this far.
    plat::install_machine(plat::make_host_machine());
    zvx::devenum::reset_for_test();
    uint32_t pci = 0;
    for (uint32_t i = 0; i < GetRegDeviceCount(); ++i) {
        char location[64];
        // The location marks a PCI device here and its text is not looked at. The totals agree as
        // long as the host's other devices do not carry that string.
        if (GetRegKeyString(i, sizeof location, "LocationInformation", location)) ++pci;
    }
    EXPECT_EQ(pci, functions);
}

}  // namespace
