// The PCI inventory, the device resources, the optional devices' rules, the
// logical drives and the system's version.
#include <array>
#include <filesystem>
#include <fstream>

#include "insp_drive_items.h"
#include "insp_fixture.h"
#include "insp_optional_items.h"
#include "insp_pci_items.h"
#include "insp_resource_items.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace insptest {
namespace {

// Checks what is listed for PCI functions, device resources, optional devices, drives and the
// Windows version, on machines whose contents the tests choose. Facts come in through the machine
// description, registry text, rule files or a made-up mount table, and leave through the sink as
// display lines or as section, key and value entries for verification. The drive tests also read
// the Chart section that is saved beside the displayed lines. The two numbers here are the modes
// passed to the PCI listing; slots and verification entries are expected in the factory one only.
constexpr uint32_t kEndUser = 0, kFactoryLine = 4;

// The items of each function: between the blank line after the heading
// and each function's own blank line.
std::vector<std::vector<std::string>> functions(const ListSink& sink) {
    std::vector<std::vector<std::string>> out;
    bool started = false;
    for (const Line& l : sink.lines) {
        // Each blank line opens a new group. With a heading, a blank, items A, a blank, items B
        // and a blank, the groups are A, B and an empty one; the heading is dropped because no
        // group was open yet.
        if (l.blanks) {
            out.emplace_back();
            started = true;
            continue;
        }
        if (started) out.back().push_back(l.value.empty() ? l.label : l.label + " = " + l.value);
    }
    // The last function's own blank line has opened a group that nothing fills, so it is taken off
    // to keep one entry per function.
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::string field(const std::vector<std::string>& f, const std::string& label) {
    for (const std::string& s : f)
        if (s.rfind(label + " = ", 0) == 0) return s.substr(label.size() + 3);
    return "<none>";
}

TEST_F(InspTest, PciFunctionsAreListedWithTheSecondOfTwoAlikeAtTheUnitSearchsAddress) {
    // Adds one function with a vendor and class that have no names, behind the reference machine's
    // own, so it is the last in the list.
    use_machine("pci 03:00.0 vendor=0x4444 device=0x0001 class=0x110000");
    insp::add_pci_devices(sink_, kEndUser);
    ASSERT_TRUE(sink_.has("PCI Devices Information"));
    const auto all = functions(sink_);
    std::vector<std::string> addresses;
    for (const auto& f : all) addresses.push_back(field(f, "Address"));
    // An address is the bus times 256 plus the device times 8 plus the function: 0x0009 is bus 0,
    // device 1, function 1, and 0x0300 is the added 03:00.0.
    const std::vector<std::string> expected = {"0x0000", "0x0008", "0x0009", "0x000A", "0x000B", "0x0010",
                                               "0x0018", "0x0020", "0x0028", "0x0030", "0x00F0", "0x0100",
                                               "0x0108", "0x0110", "0x0200", "0x0300"};
    EXPECT_EQ(addresses, expected);
    // Index 12 is the entry at 0x0108, which is bus 1, device 1, function 0. The machine has two
    // functions with device ID 0x0300, and the subsystem ID and bus number show that this entry
    // describes the second.
    const auto& second = all[12];
    EXPECT_EQ(field(second, "Device ID"), "0x0300");
    EXPECT_EQ(field(second, "Sub Device ID"), "0x3002");
    EXPECT_EQ(field(second, "Bus Number"), "0x01");
    EXPECT_EQ(field(second, "Sub Class"), "Ethernet");
    EXPECT_EQ(field(second, "Base Class"), "Network Controller");
    // Without a name the Vendor item is left out while the ID stays, but the classes are still
    // listed, as plain numbers taken from 0x110000.
    const auto& unknown = all.back();
    EXPECT_EQ(field(unknown, "Vendor"), "<none>");
    EXPECT_EQ(field(unknown, "Vendor ID"), "0x4444");
    EXPECT_EQ(field(unknown, "Base Class"), "0x11");
    EXPECT_EQ(field(unknown, "Sub Class"), "0x00");
    EXPECT_EQ(field(all[0], "Vendor"), "Vastel Computer Corporation");
    // In this mode no slot is shown, though the same machine yields slots for the factory line.
    EXPECT_EQ(field(all[0], "Slot"), "<none>");
    EXPECT_TRUE(sink_.verifications.empty());
    // The configuration header, little-endian bytes of its dwords.
    EXPECT_NE(std::find(all[0].begin(), all[0].end(),
                        "0x: 5A  1D  00  01  06  00  80  02  02  00  00  06  00  00  00  00"),
              all[0].end());
}

// Names from the system's list, the maker's functions named by its own rows
// whatever the list says of its id.
TEST_F(InspTest, PciNamesComeFromTheSystemsListAfterTheMakersRows) {
    // The list deliberately gives the maker's vendor ID another name and names two of its devices.
    // It has to stay in scope while the devices are added.
    const vsltest::ScopedIdLists lists(dir() + "/ids",
                                       "1d5a  Another Firm\n\t0100  Their Bridge\n\t0110  Their Card\n"
                                       "4444  Internext Compression Inc\n\t0001  ITI4401\n",
                                       "");
    // The list knows device 0001 but not 0002, which separates a named device from one where only
    // the vendor can be named.
    use_machine("pci 03:00.0 vendor=0x4444 device=0x0001 class=0x110000\n"
                "pci 03:01.0 vendor=0x4444 device=0x0002 class=0x110000");
    insp::add_pci_devices(sink_, kEndUser);
    const auto all = functions(sink_);
    // The checks below index the first two entries and the last two, so a short list must stop the
    // test here.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(field(all[0], "Vendor"), "Vastel Computer Corporation");
    EXPECT_EQ(field(all[0], "Device"), "Host Bridge");
    // Device 0110 has no row among the maker's names, and the list's "Their Card" must not fill
    // the gap: the Device item stays away.
    EXPECT_EQ(field(all[1], "Device ID"), "0x0110");
    EXPECT_EQ(field(all[1], "Device"), "<none>");
    const auto& listed = all[all.size() - 2];
    EXPECT_EQ(field(listed, "Vendor"), "Internext Compression Inc");
    EXPECT_EQ(field(listed, "Device"), "ITI4401");
    EXPECT_EQ(field(all.back(), "Vendor"), "Internext Compression Inc");
    EXPECT_EQ(field(all.back(), "Device"), "<none>");
    EXPECT_EQ(field(all.back(), "Device ID"), "0x0002");
}

TEST_F(InspTest, TheFactoryLineGetsSlotsAndTheRuleFilesTypes) {
    use_machine();
    // The first rule asks for vendor and device only and so matches both 0x0300 cards. The second
    // also asks for subsystem 3002, which only the card at 0x0108 has, and gives no type, so its
    // entry reads "Undetermined".
    std::ofstream(dir() + "/MISCPCI.INI") << "[Network Card]\nVendorID=1D5A\nDeviceID=0300\nType=NIC 10/100\n"
                                          << "[Other Card]\nVendorID=1D5A\nDeviceID=0300\nSubSystemID=3002\n";
    insp::add_pci_devices(sink_, kFactoryLine);
    const auto all = functions(sink_);
    // Slot 0 is displayed as words here, while the verification entry keeps the number, as
    // SlotNumber0.
    EXPECT_EQ(field(all[1], "Slot"), "System Board");
    EXPECT_EQ(field(all[10], "Slot"), "5");  // the bridge of the PCI array controller
    EXPECT_EQ(field(all[11], "Slot"), "4");
    // Entries follow the order of the functions, each slot entry being followed at once by the
    // rules that matched the same function. Not every listed function gets one: the host bridge,
    // device 0x100, has none.
    const std::vector<std::string> expected = {
        "PCI Configuration|SlotNumber0|VendorID(0x1d5a)DeviceID(0x110)",
        "PCI Configuration|SlotNumber0|VendorID(0x1d5a)DeviceID(0x111)",
        "PCI Configuration|SlotNumber0|VendorID(0x1d5a)DeviceID(0x112)",
        "PCI Configuration|SlotNumber0|VendorID(0x1d5a)DeviceID(0x113)",
        "PCI Configuration|SlotNumber0|VendorID(0x1d5a)DeviceID(0x200)",
        "PCI Configuration|SlotNumber1|VendorID(0x1d5a)DeviceID(0x300)",
        "Network Card|Type|NIC 10/100",
        "PCI Configuration|SlotNumber2|VendorID(0x1d5a)DeviceID(0x400)",
        "PCI Configuration|SlotNumber3|VendorID(0x1d5a)DeviceID(0x500)",
        "PCI Configuration|SlotNumber5|VendorID(0x1d5a)DeviceID(0x600)",
        "PCI Configuration|SlotNumber4|VendorID(0x1d5a)DeviceID(0x700)",
        "PCI Configuration|SlotNumber5|VendorID(0x1d5a)DeviceID(0x300)",
        "Network Card|Type|NIC 10/100",
        "Other Card|Type|Undetermined",
    };
    EXPECT_EQ(sink_.verifications, expected);
}

// Packs resources in the layout Windows uses for an allocated configuration: a 20-byte header
// ending in the count, then 16 bytes for each resource. The printer port's three resources thus
// make 20 + 3 * 16 = 68 bytes.
std::vector<uint8_t> resource_list(std::initializer_list<std::array<uint32_t, 4>> partials) {
    std::vector<uint8_t> out;
    // Writes the lowest byte first whatever the host's own byte order, so 0x378 becomes 78 03 00
    // 00.
    auto put32 = [&](uint32_t x) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(x >> (8 * i)));
    };
    for (uint32_t w : {1u, 5u, 0u, 0x00010001u, uint32_t(partials.size())}) put32(w);
    for (const auto& p : partials) {
        // The first value of a partial is its type (1 a port range, 2 an interrupt, 4 a DMA
        // channel). It takes one byte, followed by the sharing byte and two bytes of flags; the
        // other three values are full dwords.
        for (uint8_t b : {uint8_t(p[0]), uint8_t(1), uint8_t(0), uint8_t(0)}) out.push_back(b);
        for (int i = 1; i < 4; ++i) put32(p[i]);
    }
    return out;
}

// Three devices of the configuration manager's tree: a printer port, the
// system board (a system device) and a power supply.
class DeviceList : public InspTest {
protected:
    void SetUp() override {
        InspTest::SetUp();
        // The machine is set up first, and the devices are then added to its registry.
        use_machine();
        std::string error;
        ASSERT_TRUE(plat::reg_load_text_string(R"REG(
[HKLM\SYSTEM\CurrentControlSet\Enum\ACPI\PNP0400\1]
"HardwareID"=multi_sz:"ACPI\\PNP0400"
"DeviceDesc"=sz:"Printer Port"
"FriendlyName"=sz:"Printer Port (LPT1)"
"Class"=sz:"Ports"
[HKLM\SYSTEM\CurrentControlSet\Enum\ACPI\PNP0C02\0]
"HardwareID"=multi_sz:"*PNP0C02"
"DeviceDesc"=sz:"Motherboard resources"
"Class"=sz:"system"
[HKLM\SYSTEM\CurrentControlSet\Enum\USB\UPS\0]
"HardwareID"=multi_sz:"USB\\UPS"
"DeviceDesc"=sz:"powerware ups"
"FriendlyName"=sz:"powerware ups"
"Class"=sz:"Battery"
)REG", &error)) << error;
        set("ACPI\\PNP0400\\1", {{1, 0x378, 0, 8}, {2, 7, 7, 1}, {4, 3, 0, 0}});
        set("ACPI\\PNP0C02\\0", {{1, 0x4D0, 0, 2}, {2, 10, 10, 1}});
        set("USB\\UPS\\0", {{2, 5, 5, 1}});
    }
    // Stores a device's resources as the AllocConfig value of its Control key, creating that key
    // when needed. The device path has to match one loaded in SetUp, or the resources belong to a
    // device without a name or class.
    void set(const std::string& device, std::initializer_list<std::array<uint32_t, 4>> partials) {
        const std::string path = "SYSTEM\\CurrentControlSet\\Enum\\" + device + "\\Control";
        plat::HKey key = 0;
        ASSERT_EQ(plat::reg_create_key(plat::kHkeyLocalMachine, path.c_str(), &key), 0u);
        const auto data = resource_list(partials);
        ASSERT_EQ(plat::reg_set_value(key, "AllocConfig", plat::kRegResourceList, data.data(), uint32_t(data.size())),
                  0u);
        plat::reg_close_key(key);
    }
};

TEST_F(DeviceList, ResourcesAreListedPerDeviceThenSortedWithTheirDevice) {
    insp::add_device_resources(sink_);
    const auto texts = sink_.texts();
    const auto separator = std::find(texts.begin(), texts.end(), "         - - - - - - - - - - - - - - - - - - - - ");
    ASSERT_NE(separator, texts.end());
    // Skips the separator and the one line after it; everything from there to the end must belong
    // to the sorted list, since the whole range is checked for order.
    std::vector<std::string> sorted(separator + 2, texts.end());
    ASSERT_FALSE(sorted.empty());
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    bool two_digits = false;
    for (const std::string& s : sorted) {
        EXPECT_NE(s.find(" - "), std::string::npos) << s;
        EXPECT_EQ(s.back(), ' ') << s;
        // Only an interrupt below 10 can have 0 as its first digit. The devices use 5, 7 and 10,
        // so 5 has to appear as "IRQ: 05".
        if (s.rfind("IRQ: ", 0) == 0) two_digits = two_digits || (s[5] == '0' && std::isdigit(s[6]));
    }
    EXPECT_TRUE(two_digits) << "an interrupt below 10 shows two digits";
    // Each resource indented under a device must come back in the sorted list as the resource, " -
    // ", the device and a closing space.
    for (auto it = texts.begin(); it != separator; ++it)
        if (it->rfind("     ", 0) == 0)
            EXPECT_NE(std::find(sorted.begin(), sorted.end(), it->substr(5) + " - " + [&] {
                          // Walks back over the indented lines to the nearest one that is not
                          // indented, which is the heading of the device that owns this resource.
                          auto d = it;
                          while (d->rfind("     ", 0) == 0) --d;
                          return *d;
                      }() + " "),
                      sorted.end())
                << *it;
}

TEST_F(DeviceList, APowerSupplyIsRecordedUnderItsClassWhateverTheCase) {
    // No rule file exists in this test, so the entry comes from the step's own handling of power
    // supplies. Its section is the device's class and its value the device's name.
    insp::add_optional_devices(sink_);
    EXPECT_EQ(sink_.verifications, std::vector<std::string>{"Battery|Type|powerware ups"});
}

TEST_F(DeviceList, RegistryRulesNeedATypeAndAClassOrDescription) {
    std::string desc, cls;
    char value[1024] = {};
    ASSERT_GT(GetRegDeviceCount(), 0u);
    uint32_t d = 0;
    // Finds the first device that has both values. Each is copied out as soon as it is read
    // because the second call reuses the buffer; the comma expressions do the copy and then yield
    // true so that the condition goes on.
    for (; d < GetRegDeviceCount(); ++d)
        if (GetRegKeyString(d, sizeof value, "DeviceDesc", value) && (desc = value, true) &&
            GetRegKeyString(d, sizeof value, "Class", value) && (cls = value, true))
            break;
    ASSERT_LT(d, GetRegDeviceCount()) << "a device with a description and a class";
    // Four rules around one device: a description with a type matches, a class without a type
    // records nothing, class and description together match, and a description with an x in front
    // fits no device.
    std::ofstream(dir() + "/MISCREG.INI") << "[By Description]\nDeviceDesc=" << desc << "\nType=Found\n"
                                          << "[No Type]\nClass=" << cls << "\n"
                                          << "[Both]\nClass=" << cls << "\nDeviceDesc=" << desc << "\nType=Both\n"
                                          << "[Wrong Case]\nDeviceDesc=x" << desc << "\nType=Never\n";
    insp::add_optional_devices(sink_);
    ASSERT_FALSE(sink_.verifications.empty());
    for (const std::string& v : sink_.verifications) {
        EXPECT_EQ(v.find("No Type"), std::string::npos);
        EXPECT_EQ(v.find("Never"), std::string::npos);
    }
    EXPECT_NE(std::find(sink_.verifications.begin(), sink_.verifications.end(), "By Description|Type|Found"),
              sink_.verifications.end());
    EXPECT_NE(std::find(sink_.verifications.begin(), sink_.verifications.end(), "Both|Type|Both"),
              sink_.verifications.end());
    // The power supply's own entry must appear exactly once beside the rules' entries, neither
    // pushed out nor repeated by them.
    EXPECT_EQ(std::count(sink_.verifications.begin(), sink_.verifications.end(), "Battery|Type|powerware ups"), 1);
    // Optional devices are recorded for verification only and add no line to the display.
    EXPECT_TRUE(sink_.lines.empty());
}

// A drive without a total is one whose size is unknown; it is listed by its kind alone and takes
// no place in the chart.
insp::LogicalDrive drive(char letter, uint32_t kind, std::optional<double> total = std::nullopt, uint32_t free = 0) {
    insp::LogicalDrive d;
    d.letter = letter;
    d.kind = kind;
    d.total_mb = total;
    d.free_mb = free;
    return d;
}

// Reads back one value of the Chart section. An entry that does not exist gives an empty string,
// which the check on DriveLetter1 uses to show that no drive was charted.
std::string chart(const char* key) {
    char value[128] = {};
    GetSavedZVXItemEx("Chart", key, value, sizeof value);
    return value;
}

// A simulated machine's drives are its own: the folder that stands for its
// C: lies on this host's disk, so no drive takes that disk's space and the
// chart holds none of it.
TEST_F(InspTest, ASimulatedMachinesDrivesShowNoSpaceOfThisHost) {
    const struct {
        const char* lines;
        std::string letters;
    } cases[] = {{"", "AC"}, {"floppy 1\n", "ABC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        use_machine(c.lines);
        // Makes the folder for C: really exist on the host's disk, so that a size could be read
        // from it and its absence means something.
        std::filesystem::create_directories(plat::drive_root('c'));
        const std::vector<insp::LogicalDrive> drives = insp::machine_drives();
        std::string letters;
        for (const insp::LogicalDrive& d : drives) {
            letters += d.letter;
            EXPECT_FALSE(d.total_mb.has_value()) << d.letter;
        }
        EXPECT_EQ(letters, c.letters);
        insp::add_logical_drives(sink_, drives);
        EXPECT_EQ(chart("NumberOfLogicalDrives"), "0");
        EXPECT_EQ(chart("DriveLetter1"), "");
        // The next pass needs an empty sink and a fresh case, or the lines and chart of this
        // machine would mix with the next one's.
        sink_ = {};
        next_case();
    }
}

TEST_F(InspTest, DrivesShowMegabytesUpTo1024AndGigabytesAbove) {
    // The sizes sit on both sides of the limit: 1024 stays in megabytes, while 1025 / 1024 =
    // 1.0009 shows as 1.000 GB. 204800 gives 200.000 GB. A and E are both removable but only A is
    // described with examples of its media.
    insp::add_logical_drives(sink_, {drive('A', insp::kDriveRemovable), drive('C', insp::kDriveFixed, 1024.0, 1000),
                                     drive('D', insp::kDriveFixed, 1025.0, 1), drive('E', insp::kDriveRemovable),
                                     drive('F', insp::kDriveCdRom), drive('G', insp::kDriveRamDisk),
                                     drive('H', insp::kDriveRemote, 204800.0, 102400)});
    // Each drive gives two lines, of which only the second adds the free space. A drive without a
    // size repeats the same text.
    const std::vector<std::string> expected = {
        "Logical Drive Information",
        "",
        "A: Removable Drive (Floppy, LS120, Zip, etc.)",
        "A: Removable Drive (Floppy, LS120, Zip, etc.)",
        "C: Hard Drive = 1024.00 MB",
        "C: Hard Drive = 1024.00 MB (1000 MB Free)",
        "D: Hard Drive = 1.000 GB",
        "D: Hard Drive = 1.000 GB (   1 MB Free)",
        "E: Removable Drive",
        "E: Removable Drive",
        "F: CD/PDCD/DVD/CDRW Drive",
        "F: CD/PDCD/DVD/CDRW Drive",
        "G: RAM Disk",
        "G: RAM Disk",
        "H: Remote/Network Drive = 200.000 GB",
        "H: Remote/Network Drive = 200.000 GB (100.000 GB Free)",
        "",
        "Physical Drive Information",
        ""};
    EXPECT_EQ(sink_.texts(), expected);
    // Only C, D and H have a size, so they take the chart's numbers 1 to 3 and number 2 is D. Used
    // space is total less free: 1024 - 1000 = 24 for C and 1025 - 1 = 1024 for D. The values
    // without String in their key are plain megabytes.
    EXPECT_EQ(chart("NumberOfLogicalDrives"), "3");
    EXPECT_EQ(chart("DriveLetter2"), "D:\\");
    EXPECT_EQ(chart("TotalSpaceString1"), "1024.00 MB Total");
    EXPECT_EQ(chart("UsedSpaceString1"), "24 MB Used");
    EXPECT_EQ(chart("UsedSpace2"), "1024");
    EXPECT_EQ(chart("FreeSpaceString3"), "100.000 GB Free");
    EXPECT_EQ(chart("FreeSpace3"), "102400");
}

TEST_F(InspTest, TheMountTablesRealFileSystemsAreDrivesAndTheKernelsAreNot) {
    // The kernel's own file systems are left out, and the root, listed twice, counts once. The
    // network share sits on /proc to show that the type of file system decides and not the place.
    // Mount tables write a space as \040.
    const std::string table = "proc /proc proc rw 0 0\n"
                              "sysfs /sys sysfs rw 0 0\n"
                              "tmpfs /run tmpfs rw 0 0\n"
                              "/dev/sda1 / ext4 rw 0 0\n"
                              "/dev/sda1 / ext4 rw 0 0\n"
                              "server:/x /proc nfs4 rw 0 0\n"
                              "/dev/sr0 /media/c\\040d iso9660 ro 0 0\n";
    const auto drives = insp::mounted_drives(table);
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].letter, 'C');
    EXPECT_EQ(drives[0].label, "/");
    EXPECT_EQ(drives[0].kind, insp::kDriveFixed);
    // The root directory exists on whatever host runs the test, so its size can be expected,
    // though not any particular figure.
    EXPECT_TRUE(drives[0].total_mb.has_value());
    EXPECT_EQ(drives[1].kind, insp::kDriveRemote);
    // Letters are given from C onwards to the drives that are kept, so the third has E although it
    // is the seventh row of the table.
    EXPECT_EQ(drives[2].letter, 'E');
    EXPECT_EQ(drives[2].kind, insp::kDriveCdRom);
    EXPECT_EQ(drives[2].label, "/media/c d");
    EXPECT_FALSE(drives[2].total_mb.has_value());
}

TEST_F(InspTest, TheSimulatedSystemsVersionIsNamedWithItsServicePack) {
    use_machine();
    const std::pair<plat::OsProfile, const char*> cases[] = {
        {plat::OsProfile::WinXp, "XP SP2"}, {plat::OsProfile::Win2000, "2000 SP4"}, {plat::OsProfile::Nt4, "NT"},
        {plat::OsProfile::Win98, "98"},     {plat::OsProfile::WinMe, "Millennium Edition"}};
    // The sink is cleared for each system because value() returns the first match and would
    // otherwise keep answering with the first name.
    for (const auto& [profile, name] : cases) {
        plat::set_os_profile(profile);
        sink_.lines.clear();
        insp::add_windows_version(sink_);
        EXPECT_EQ(sink_.value("Windows Version"), name);
    }
    // Changing the profile does not alter lines already collected: the sink still gives the last
    // system's name until it is cleared and the step runs again.
    plat::set_os_profile(plat::OsProfile::WinXp);
    EXPECT_EQ(sink_.value("Windows Version"), "Millennium Edition");
    sink_.lines.clear();
    insp::add_windows_version(sink_);
    EXPECT_EQ(sink_.value("Revision"), "5.1.2600");
    EXPECT_EQ(sink_.value("Build"), "2600");
    // The profile was set outside the fixture's own members, so it is put back here for the tests
    // that follow.
    plat::reset_os_profile();
}

}  // namespace
}  // namespace insptest
