// The three family readers and the agent, each on a registry fixture of its
// family.
#include <cstring>
#include <string>
#include <vector>

#include "hrv.h"
#include "hrv_fixture.h"

namespace {

using hrvtest::RegistryTest;

// Writes each word as width bytes, lowest byte first, and drops the bits above that width. For
// example 378h with width 2 becomes 78 03.
std::vector<uint8_t> le(std::initializer_list<uint32_t> words, unsigned width) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (unsigned i = 0; i < width; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// A 9x "Allocation" value: the 0x0400 header, then descriptors.
class Allocation {
public:
    // The header is eight bytes long, so the first descriptor starts at offset 8.
    Allocation() { bytes_ = {0x00, 0x04, 0, 0, 0, 0, 0, 0}; }
    // Appends one port descriptor of 16 bytes: a 4-byte tag, five 16-bit words and two zero bytes,
    // followed by 12 zero bytes for each of the ranges. With ranges = 2 it takes 16 + 24 = 40
    // bytes. The end is inclusive.
    Allocation& io(uint16_t base, uint16_t end, uint32_t tag = 2, uint16_t ranges = 0) {
        append(le({tag}, 4));
        append(le({ranges, 0, base, end, 0}, 2));
        bytes_.push_back(0);
        bytes_.push_back(0);
        append(std::vector<uint8_t>(12u * ranges, 0));
        return *this;
    }
    // Appends a bare tag without the body that io() adds, for tags that are short or cut off.
    Allocation& tag(uint32_t t) {
        append(le({t}, 4));
        return *this;
    }
    // Appends zero bytes. Most cases end with pad(4), because a final descriptor without four
    // bytes after it is not taken.
    Allocation& pad(size_t n) {
        append(std::vector<uint8_t>(n, 0));
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void append(const std::vector<uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
    std::vector<uint8_t> bytes_;
};

// Adds one node to the dynamic data. hardware_key is the path of the device's key below HKLM\Enum,
// and null leaves that value out.
void add_node(const std::string& node, const char* hardware_key, const std::vector<uint8_t>& allocation) {
    const std::string path = "Config Manager\\Enum\\" + node;
    if (hardware_key) {
        std::string text = hardware_key;
        std::vector<uint8_t> sz(text.begin(), text.end());
        // The bytes are stored as given, so the text value needs its terminator added by hand.
        sz.push_back(0);
        hrvtest::set_binary(plat::kHkeyDynData, path, "HardWareKey", plat::kRegSz, sz);
    }
    hrvtest::set_binary(plat::kHkeyDynData, path, "Allocation", plat::kRegBinary, allocation);
}

// Two printer ports share one DeviceDesc and two modems share one class, so that the tests can see
// which of several similar nodes is kept. The Driver texts name keys below Services\Class. Their
// doubled backslashes are meant for the fixture loader, since a raw string does not reduce them.
const char* const kEnum9x = R"REG(
[HKLM\Enum\ISAPNP\LPT\0]
"Class"=sz:"Ports"
"HardwareID"=sz:"*PNP0400"
"DeviceDesc"=sz:"Printer Port (LPT1)"
"Driver"=sz:"Ports\\0000"
[HKLM\Enum\ISAPNP\LPT2\0]
"Class"=sz:"Ports"
"HardwareID"=sz:"*PNP0401"
"DeviceDesc"=sz:"Printer Port (LPT1)"
"Driver"=sz:"Ports\\0001"
[HKLM\Enum\Root\Modem\0]
"Class"=sz:"Modem"
"DeviceDesc"=sz:"Modem A"
[HKLM\Enum\Root\Modem\1]
"Class"=sz:"Modem"
"DeviceDesc"=sz:"Modem B"
[HKLM\Enum\Root\Board\0]
"Class"=sz:"System"
"DeviceDesc"=sz:"Motherboard resources"
[HKLM\System\CurrentControlSet\Services\Class\Ports\0000]
"drv"=sz:"lpt.vxd"
"DriverDesc"=sz:"ECP Printer Port"
"minivdd"=sz:"ecp.vxd"
[HKLM\System\CurrentControlSet\Services\Class\Ports\0000\Sub]
"PortDriver"=sz:"sub.sys,"
)REG";

TEST_F(RegistryTest, Win9xDevicesDriversAndFilter) {
    plat::set_os_profile(plat::OsProfile::Win98);
    hrvtest::load(kEnum9x);
    add_node("C0001", "ISAPNP\\LPT\\0", Allocation().io(0x378, 0x37F).pad(4).bytes());
    add_node("C0002", "ISAPNP\\LPT2\\0", Allocation().io(0x278, 0x27F).pad(4).bytes());  // same DeviceDesc
    add_node("C0003", "Root\\Modem\\0", Allocation().io(0x2F8, 0x2FF).pad(4).bytes());
    add_node("C0004", "Root\\Modem\\1", Allocation().io(0x3E8, 0x3EF).pad(4).bytes());
    add_node("C0005", "Missing\\Key", Allocation().io(0x100, 0x107).pad(4).bytes());

    // Five nodes give two devices, because a node whose description is already listed is left out.
    // C0002 therefore disappears behind C0001 although its ports and its Enum key differ.
    Win95HardwareResourceViewer v("Ports");
    ASSERT_EQ(v.Devices.GetCount(), 2u);
    HrvDevice& lpt = **v.Devices.At(0);
    EXPECT_STREQ(lpt.Description, "Printer Port (LPT1)");
    EXPECT_STREQ(lpt.HardwareId, "*PNP0400");
    // KeyName is the node's HardWareKey text and KeyPath is the node's own path in the dynamic
    // data, so the two lead to different parts of the registry.
    EXPECT_STREQ(lpt.KeyName, "ISAPNP\\LPT\\0");
    EXPECT_STREQ(lpt.KeyPath, "Config Manager\\Enum\\C0001");
    EXPECT_STREQ(lpt.Name, "");
    ASSERT_EQ(lpt.Resources.GetCount(), 1u);
    EXPECT_EQ((*lpt.Resources.At(0))->Start, 0x378u);
    EXPECT_EQ((*lpt.Resources.At(0))->End, 0x37Fu);
    // The subkey's drivers come first; a trailing comma adds nothing.
    ASSERT_EQ(lpt.Drivers.GetCount(), 3u);
    EXPECT_STREQ((*lpt.Drivers.At(0))->DriverName, "sub.sys");
    // The subkey has no DriverDesc, so its driver carries the device's description, while ecp.vxd
    // below carries the DriverDesc of its own key.
    EXPECT_STREQ((*lpt.Drivers.At(0))->Description, "Printer Port (LPT1)");
    EXPECT_STREQ((*lpt.Drivers.At(1))->DriverName, "lpt.vxd");
    EXPECT_STREQ((*lpt.Drivers.At(2))->DriverName, "ecp.vxd");
    EXPECT_STREQ((*lpt.Drivers.At(2))->Description, "ECP Printer Port");
    // Both modems are "-DNF-"; so is the node whose Enum key is missing.
    HrvDevice& other = **v.Devices.At(1);
    EXPECT_STREQ(other.Description, "-DNF-");
    // 2F8h belongs to the first modem, which shows that the first of several equal descriptions
    // wins.
    EXPECT_EQ((*other.Resources.At(0))->Start, 0x2F8u);
    EXPECT_EQ(other.Drivers.GetCount(), 0u);
}

TEST_F(RegistryTest, Win9xWithoutFilterReadsNoDrivers) {
    plat::set_os_profile(plat::OsProfile::Win95);
    hrvtest::load(kEnum9x);
    add_node("C0001", "ISAPNP\\LPT\\0", Allocation().io(0x378, 0x37F).pad(4).bytes());
    add_node("C0002", "Root\\Board\\0", Allocation().io(0x4D0, 0x4D1).pad(4).bytes());
    // A null filter lists both nodes under their own descriptions and still decodes the
    // allocations, but the hardware ID and the drivers stay empty.
    Win95HardwareResourceViewer v(nullptr);
    ASSERT_EQ(v.Devices.GetCount(), 2u);
    EXPECT_EQ((*v.Devices.At(0))->Drivers.GetCount(), 0u);
    EXPECT_STREQ((*v.Devices.At(0))->HardwareId, "");
    EXPECT_EQ((*v.Devices.At(0))->Resources.GetCount(), 1u);
    EXPECT_EQ((*v.Devices.At(0))->IsMotherboard, 0);
    // The Board node, described as "Motherboard resources", gets the flag, and the printer port
    // does not.
    EXPECT_EQ((*v.Devices.At(1))->IsMotherboard, 1);
}

TEST_F(RegistryTest, Win9xAllocationRules) {
    plat::set_os_profile(plat::OsProfile::Win98);
    // starts lists the first port of each range expected from the allocation, in order.
    struct Case {
        const char* what;
        std::vector<uint8_t> allocation;
        std::vector<uint32_t> starts;
    };
    // The skipped descriptor with tag 8002h is still stepped over in full, so the one at 310h is
    // found. With two ranges the first descriptor takes 40 bytes and the next begins at 8 + 40 =
    // 48. In "short tags" the port descriptor begins at 8 + 5 + 4 = 17, so a reader cannot rely on
    // alignment. The truncated one has 10 of its 16 bytes.
    const Case cases[] = {
        {"end below base", Allocation().io(0x300, 0x2FF).pad(4).bytes(), {}},
        {"bit 15 skips", Allocation().io(0x300, 0x307, 0x8002).io(0x310, 0x317).pad(4).bytes(), {0x310}},
        {"last needs four bytes after it", Allocation().io(0x300, 0x307).pad(3).bytes(), {}},
        {"ranges advance", Allocation().io(0x300, 0x307, 2, 2).io(0x320, 0x327).pad(4).bytes(), {0x300, 0x320}},
        {"short tags", Allocation().tag(0x1001).pad(1).tag(7).io(0x330, 0x337).pad(4).bytes(), {0x330}},
        {"truncated descriptor", Allocation().tag(2).pad(6).bytes(), {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case needs an empty registry, or the nodes of earlier cases would be listed too.
        plat::reg_reset();
        hrvtest::load("[HKLM\\Enum\\R\\D\\0]\n\"DeviceDesc\"=sz:\"Dev\"\n");
        add_node("N" + std::to_string(n++), "R\\D\\0", c.allocation);
        Win95HardwareResourceViewer v(nullptr);
        // The device is listed even if its allocation yields no resource.
        ASSERT_EQ(v.Devices.GetCount(), 1u) << c.what;
        const auto& res = (*v.Devices.At(0))->Resources;
        ASSERT_EQ(res.GetCount(), c.starts.size()) << c.what;
        for (uint32_t i = 0; i < res.GetCount(); ++i) EXPECT_EQ((*res.At(i))->Start, c.starts[i]) << c.what;
    }
}

TEST_F(RegistryTest, Nt4ResourceMap) {
    plat::set_os_profile(plat::OsProfile::Nt4);
    const std::string map = "HARDWARE\\ResourceMap\\";
    // One list with all four kinds. The device built from it ends up with the port alone, so this
    // reader leaves out the interrupt, memory and DMA entries.
    auto list = hrvtest::ResList().full().port(0x378, 8).irq(7).mem(0xC0000, 0x100).dma(2).bytes();
    hrvtest::set_binary(plat::kHkeyLocalMachine, map + "PARALLEL PORTS\\Parport", "\\Device\\ParallelPort0.Translated",
                        plat::kRegResourceList, list);
    hrvtest::set_binary(plat::kHkeyLocalMachine, map + "PARALLEL PORTS\\Parport", "\\Device\\ParallelPort0.RAW",
                        plat::kRegResourceList, list);
    // Neither this binary value nor the second copy of the list under .RAW adds a device.
    hrvtest::set_binary(plat::kHkeyLocalMachine, map + "PARALLEL PORTS\\Parport", "Other", plat::kRegBinary, list);
    hrvtest::set_binary(plat::kHkeyLocalMachine, map + "Hardware Abstraction Layer\\PC Compatible HAL",
                        ".Translated", plat::kRegResourceList, hrvtest::ResList().full().port(0x20, 2).bytes());
    // The filter does not narrow the list here: the HAL entry appears although it has nothing to
    // do with "Parallel".
    WinNTHardwareResourceViewer v("Parallel");
    ASSERT_EQ(v.Devices.GetCount(), 2u);
    HrvDevice& port = **v.Devices.At(0);
    EXPECT_STREQ(port.Description, "Parport (ParallelPort0)");
    ASSERT_EQ(port.Resources.GetCount(), 1u);
    EXPECT_EQ((*port.Resources.At(0))->Type, HrvResource::kPort);
    EXPECT_EQ(port.IsMotherboard, 0);
    HrvDevice& hal = **v.Devices.At(1);
    // The value name is nothing but the suffix, so no device name is left and the brackets are
    // dropped.
    EXPECT_STREQ(hal.Description, "PC Compatible HAL");
    EXPECT_EQ(hal.IsMotherboard, 1);
}

TEST_F(RegistryTest, Nt4ServiceInfo) {
    plat::set_os_profile(plat::OsProfile::Nt4);
    hrvtest::load(R"REG(
[HKLM\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards\1]
"ProductName"=sz:"E100B"
"ServiceName"=sz:"E100B1"
"Manufacturer"=sz:"Acme"
"Description"=sz:"Fast Adapter"
[HKLM\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards\2]
"ProductName"=sz:"Tulip2"
"ServiceName"=sz:"Tulip21"
"Manufacturer"=sz:"Acme"
"Description"=sz:"Acme Tulip Adapter"
)REG");
    // Here the constructor's text names the key below CurrentVersion in which ReadServiceInfo
    // searches.
    WinNTHardwareResourceViewer v("NetworkCards");
    char display[kHrvTextSize] = "", service[kHrvTextSize] = "";
    // The last part of the path, E100B, selects card 1. The display text is the manufacturer, a
    // space and the description.
    EXPECT_TRUE(v.ReadServiceInfo("HARDWARE\\ResourceMap\\Net\\E100B", display, service));
    EXPECT_STREQ(display, "Acme Fast Adapter");
    EXPECT_STREQ(service, "E100B1");
    // Tulip finds card 2 although its product name is Tulip2, so the names need not be equal. The
    // description already begins with the manufacturer, which is therefore not put in front again.
    EXPECT_TRUE(v.ReadServiceInfo("X\\Tulip", display, service));
    EXPECT_STREQ(display, "Acme Tulip Adapter");
    EXPECT_FALSE(v.ReadServiceInfo("X\\Nothing", display, service));
    WinNTHardwareResourceViewer none(nullptr);
    // Without a key name there is nothing to search and the call answers true, even for a name
    // that no card has.
    EXPECT_TRUE(none.ReadServiceInfo("X\\Nothing", display, service));
    WinNTHardwareResourceViewer absent("NoSuchKey");
    // If the named key does not exist the answer is false, even for a name that matched above.
    EXPECT_FALSE(absent.ReadServiceInfo("X\\E100B", display, service));
}

// The first device has the full set of texts, the second lacks Mfg, HardwareId and Driver, and the
// third has just a class. The gaps matter, as they show what the reader does with missing values.
const char* const kEnum2k = R"REG(
[HKLM\System\CurrentControlSet\Enum\ACPI\PNP0401\1]
"Class"=sz:"Ports"
"Service"=sz:"Parport"
"Mfg"=sz:"(Standard port types)"
"FriendlyName"=sz:"ECP Printer Port (LPT1)"
"HardwareId"=multi_sz:"ACPI\\PNP0401","*PNP0401"
"Driver"=sz:"{4D36E978}\\0000"
[HKLM\System\CurrentControlSet\Enum\ACPI\PNP0501\1]
"Class"=sz:"Ports"
"Service"=sz:"Serial"
"FriendlyName"=sz:"Communications Port (COM1)"
[HKLM\System\CurrentControlSet\Enum\Root\Other\0]
"Class"=sz:"System"
)REG";

// Gives each device of kEnum2k its resource list. The first two have an AllocConfig below Control
// and the third a BootConfig below LogConf, so both places have to be read to fill all three.
void add_lists() {
    const std::string e = "System\\CurrentControlSet\\Enum\\";
    hrvtest::set_binary(plat::kHkeyLocalMachine, e + "ACPI\\PNP0401\\1\\Control", "AllocConfig", plat::kRegResourceList,
                        hrvtest::ResList().full().port(0x378, 8).irq(7).dma(3).mem(0xE0000, 0x10).bytes());
    hrvtest::set_binary(plat::kHkeyLocalMachine, e + "ACPI\\PNP0501\\1\\Control", "AllocConfig", plat::kRegResourceList,
                        hrvtest::ResList().full().port(0x3F8, 8).irq(4).bytes());
    hrvtest::set_binary(plat::kHkeyLocalMachine, e + "Root\\Other\\0\\LogConf", "BootConfig", plat::kRegResourceList,
                        hrvtest::ResList().full().port(0x80, 16).bytes());
}

TEST_F(RegistryTest, Win2000AndXpSelectByClassOrService) {
    struct Case {
        plat::OsProfile p;
        const char* filter;
        std::vector<std::string> names;
    };
    // "Ports" is a Class and matches two devices, while "Parport" is a Service and matches one.
    // The name is Mfg, a space and FriendlyName, and on Windows 2000 the first HardwareId string
    // follows without a space. A null filter takes all three devices and leaves their names empty.
    const Case cases[] = {
        {plat::OsProfile::Win2000, "Ports",
         {"(Standard port types) ECP Printer Port (LPT1)ACPI\\PNP0401", "Communications Port (COM1)"}},
        {plat::OsProfile::WinXp, "Parport", {"(Standard port types) ECP Printer Port (LPT1)"}},
        {plat::OsProfile::WinXp, nullptr, {"", "", ""}},
    };
    for (const auto& c : cases) {
        plat::reg_reset();
        plat::set_os_profile(c.p);
        hrvtest::load(kEnum2k);
        add_lists();
        Win2KHardwareResourceViewer v(c.filter);
        ASSERT_EQ(v.Devices.GetCount(), c.names.size()) << (c.filter ? c.filter : "none");
        for (uint32_t i = 0; i < v.Devices.GetCount(); ++i) {
            HrvDevice& d = **v.Devices.At(i);
            EXPECT_EQ(std::string(d.Name), c.names[i]);
            EXPECT_STREQ(d.Name, d.Description);
            // Not set here even for the device of class System.
            EXPECT_EQ(d.IsMotherboard, 0);
        }
        HrvDevice& first = **v.Devices.At(0);
        ASSERT_EQ(first.Resources.GetCount(), c.filter ? 4u : 4u);
        // The resources keep the order of the list: port, interrupt, DMA, memory. Unlike the NT 4
        // reader, this one keeps all four kinds.
        EXPECT_EQ((*first.Resources.At(1))->Type, HrvResource::kInterrupt);
        if (c.filter) {
            // KeyName holds the Service text and KeyPath the Driver text, not registry paths as in
            // the 9x reader.
            EXPECT_STREQ(first.KeyName, "Parport");
            EXPECT_STREQ(first.KeyPath, "{4D36E978}\\0000");
        }
    }
}

// The second port lacks Mfg, Driver and the rest: nothing of the first
// port's texts may show through.
TEST_F(RegistryTest, Win2000TextsDoNotCarryOver) {
    plat::set_os_profile(plat::OsProfile::Win2000);
    hrvtest::load(kEnum2k);
    add_lists();
    // A value of the right name but not text, longer than a field, is no text.
    hrvtest::set_binary(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Enum\\ACPI\\PNP0501\\1", "HardwareId",
                        plat::kRegBinary, std::vector<uint8_t>(300, 'A'));
    Win2KHardwareResourceViewer v("Ports");
    ASSERT_EQ(v.Devices.GetCount(), 2u);
    // This port has no Driver value. A text left over from the first port would read
    // {4D36E978}\0000.
    EXPECT_STREQ((*v.Devices.At(1))->KeyPath, "");
    EXPECT_STREQ((*v.Devices.At(1))->KeyName, "Serial");
    EXPECT_STREQ((*v.Devices.At(1))->Description, "Communications Port (COM1)");
}

TEST_F(RegistryTest, AgentPicksTheReader) {
    struct Case {
        plat::OsProfile p;
        size_t devices;
        const char* first;
    };
    // The results equal those of the filter "Parport" on XP and of "Ports" on Windows 2000 in the
    // test of the reader itself.
    const Case cases[] = {
        {plat::OsProfile::WinXp, 1, "(Standard port types) ECP Printer Port (LPT1)"},
        {plat::OsProfile::Win2000, 2, "(Standard port types) ECP Printer Port (LPT1)ACPI\\PNP0401"},
        {plat::OsProfile::Unknown, 0, nullptr},
        {plat::OsProfile::Vista, 0, nullptr},
    };
    for (const auto& c : cases) {
        plat::reg_reset();
        plat::set_os_profile(c.p);
        hrvtest::load(kEnum2k);
        add_lists();
        HardwareResourceViewAgent agent;
        // Even on a system without a matching reader the agent has a viewer, with an empty device
        // list, so its users can read Devices without a null check.
        ASSERT_NE(agent.Viewer, nullptr);
        ASSERT_EQ(agent.Viewer->Devices.GetCount(), c.devices);
        // The rows without devices have no first text, and there is no element 0 to look at.
        if (c.first) {
            EXPECT_STREQ((*agent.Viewer->Devices.At(0))->Description, c.first);
        }
    }
}

}  // namespace
