// The id-list parser and the names of PCI and USB ids: the maker's rows,
// the system's lists in the folder the setting names, the library's rows.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "id_list.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

using zvx::IdList;

// Makes a missing name comparable and readable in a failure message; building a std::string from a
// null pointer is undefined.
std::string name_or_null(const char* name) { return name ? name : "<null>"; }

// A device line belongs to the last vendor line above it, so the parser has to carry that vendor
// along. Comments, blank lines and subsystem lines leave it in place, which is why 7000 still
// belongs to 8086, while a class block ends it, so 0200 and 1001 belong to nobody.
TEST(IdList, VendorsAndTheirDevicesOnly) {
    const IdList list(
        "# comment 1234  not a vendor\n"
        "\t0001  a device before any vendor\n"
        "8086  Intel Corporation\n"
        "\t1237  440FX - 82441FX PMC [Natoma]\n"
        "\t\t1af4 1100  Qemu virtual machine\n"  // a subsystem, not device 1AF4
        "#\t7000  a device in a comment\n"
        "\n"
        "\t7000  82371SB PIIX3 ISA [Natoma/Triton II]\n"
        "1af4\tRed Hat, Inc.  \r\n"  // a tab between, blanks and CR after
        "\t1000  Virtio network device\n"
        "C 02  Network controller\n"  // a class block: its lines are no devices
        "\t0200  not a device of 1af4\n"
        "HID 22  Report\n"
        "\t1001  nor this\n"
        "abcd  Last line without a newline");
    EXPECT_EQ(list.VendorCount(), 3u);
    EXPECT_EQ(list.DeviceCount(), 3u);
    EXPECT_STREQ(list.Vendor(0x8086), "Intel Corporation");
    EXPECT_STREQ(list.Vendor(0x1AF4), "Red Hat, Inc.");
    EXPECT_STREQ(list.Vendor(0xABCD), "Last line without a newline");
    EXPECT_STREQ(list.Device(0x8086, 0x1237), "440FX - 82441FX PMC [Natoma]");
    EXPECT_STREQ(list.Device(0x8086, 0x7000), "82371SB PIIX3 ISA [Natoma/Triton II]");
    EXPECT_STREQ(list.Device(0x1AF4, 0x1000), "Virtio network device");
    EXPECT_EQ(list.Device(0x8086, 0x1AF4), nullptr);
    EXPECT_EQ(list.Device(0x1AF4, 0x0200), nullptr);
    EXPECT_EQ(list.Device(0x1AF4, 0x1001), nullptr);
    EXPECT_EQ(list.Vendor(0x1234), nullptr);
    // "C 02" must not be taken for the hexadecimal id 0C02.
    EXPECT_EQ(list.Vendor(0x0C02), nullptr);
}

TEST(IdList, MalformedAndOverlongLinesAreSkipped) {
    // As long as a whole line may be, so any id put in front of it takes the line over the limit.
    const std::string huge(IdList::kMaxLine, 'x');
    const IdList list("12345  five digits\n"
                      "12g4  not hex\n"
                      "1111\n"
                      "2222    \n"
                      "3333-dash\n"
                      "4444  bell\a in the name\n"
                      "5555  " + huge + "\n"  // longer than a line may be: its devices go with it
                      "\t0001  device of the overlong vendor\n"
                      "6666  Kept\n"
                      "\t0002  " + huge + "\n"
                      "\t\t\t0003  three tabs\n"
                      "\t0004  Kept device\n"
                      "\t0005\n"
                      "1111  First\n"
                      "1111  Second\n"
                      "7777  " + std::string(1 << 20, 'y'));  // a megabyte without a newline
    // Only 1111 and 6666 remain. The early 1111 line has no name and so does not claim the id; of
    // the two later ones the first wins.
    EXPECT_EQ(list.VendorCount(), 2u);
    EXPECT_EQ(name_or_null(list.Vendor(0x1111)), "First");
    EXPECT_EQ(name_or_null(list.Vendor(0x6666)), "Kept");
    EXPECT_EQ(name_or_null(list.Device(0x6666, 0x0004)), "Kept device");
    // Under 6666 the overlong, three-tab and nameless lines are dropped, but they do not end the
    // vendor, so 0004 after them is still its device.
    EXPECT_EQ(list.DeviceCount(), 1u);
    // 0x1234 is here because a parser that stopped after four digits would find it in "12345".
    for (uint16_t id : {0x1234, 0x2222, 0x3333, 0x4444, 0x5555, 0x7777}) EXPECT_EQ(list.Vendor(id), nullptr) << id;
    EXPECT_EQ(list.Device(0x5555, 0x0001), nullptr);
}

class IdNames : public vsltest::IsolatedTest {};

// Read() reports a failure through an empty list and a reason in `why`, so each case checks both.
TEST_F(IdNames, FileThatIsMissingNotAFileOrTooLargeGivesNoList) {
    std::string why;
    EXPECT_EQ(IdList::Read(file("none"), &why).VendorCount(), 0u);
    EXPECT_EQ(why, "missing");
    std::filesystem::create_directories(file("folder"));
    EXPECT_EQ(IdList::Read(file("folder"), &why).VendorCount(), 0u);
    EXPECT_EQ(why, "not a regular file");
    {
        std::ofstream(file("big")) << "1234  Vendor\n";
    }
    // One byte over the limit is refused and, below, exactly the limit is accepted. truncate()
    // fills the added length with zero bytes, so the vendor line at the start survives both sizes.
    ASSERT_EQ(truncate(file("big").c_str(), IdList::kMaxBytes + 1), 0);  // sparse: nothing is written
    EXPECT_EQ(IdList::Read(file("big"), &why).VendorCount(), 0u);
    EXPECT_EQ(why, "larger than 16 MiB");
    ASSERT_EQ(truncate(file("big").c_str(), IdList::kMaxBytes), 0);
    // Still holds the reason from the refused read; emptied so that the last check shows a
    // successful read reports nothing.
    why.clear();
    EXPECT_STREQ(IdList::Read(file("big"), &why).Vendor(0x1234), "Vendor");
    EXPECT_EQ(why, "");
}

// The maker's rows win over the lists, the lists over the library's other
// rows, which still name what no list knows.
TEST_F(IdNames, MakersRowsThenTheListsThenTheLibrarysRows) {
    // The first text is the PCI list and the second the USB list. The object has to stay alive
    // while names are looked up.
    const vsltest::ScopedIdLists lists(file("ids"),
                                       "1d5a  Some Other Firm\n\t0100  Their Bridge\n\t0999  Their Card\n"
                                       "8086  Intel Corporation (list)\n\t7000  82371SB PIIX3 ISA [Natoma/Triton II]\n"
                                       "\t\t8086 1237  a subsystem\n"
                                       "4444  Internext Compression Inc\n",
                                       "0627  Adomax Technology Co., Ltd\n1d5b  Smartronix, Inc.\n");
    // The rows take the sources in order. 1D5A is the maker's, so its 0100 keeps the maker's name
    // and 0999 gets none, although the list has both. 8086:7000 takes the list's text over the
    // library's. 8086:1237 stands in the list only as a subsystem, so the library's row answers.
    // 1AF4 has a library vendor name but no device name, and 4445 is known to no source.
    const struct {
        const char* pci_vendor;  // of the ids below
        uint16_t vendor, device;
        const char* pci_device;
    } cases[] = {
        {"Vastel Computer Corporation", 0x1D5A, 0x0100, "Host Bridge"},
        {"Vastel Computer Corporation", 0x1D5A, 0x0999, nullptr},  // never another firm's device
        {"Intel Corporation (list)", 0x8086, 0x7000, "82371SB PIIX3 ISA [Natoma/Triton II]"},
        {"Intel Corporation (list)", 0x8086, 0x1237, "82440LX/EX PCI & Memory"},
        {"Internext Compression Inc", 0x4444, 0x0001, nullptr},
        {"Red Hat, Inc.", 0x1AF4, 0x1000, nullptr},
        {nullptr, 0x4445, 0x0001, nullptr},
    };
    for (const auto& c : cases) {
        // Prints the vendor in decimal, 7514 for 0x1D5A, and not the device, so rows that share a
        // vendor look alike in a failure.
        SCOPED_TRACE(c.vendor);
        EXPECT_EQ(name_or_null(Zvx_PCIVendorName(c.vendor)), name_or_null(c.pci_vendor));
        EXPECT_EQ(name_or_null(Zvx_PCIDeviceName(c.vendor, c.device)), name_or_null(c.pci_device));
    }
    EXPECT_EQ(name_or_null(Zvx_USBVendorName(0x1D5A)), "Vastel Computer Corporation");
    // The USB list names 1D5B too, but the maker's row wins; 0627 below has only a library row to
    // beat, so the list's name shows.
    EXPECT_EQ(name_or_null(Zvx_USBVendorName(0x1D5B)), "Vastel Diagnostics");
    EXPECT_EQ(name_or_null(Zvx_USBVendorName(0x0627)), "Adomax Technology Co., Ltd");
    EXPECT_EQ(name_or_null(Zvx_USBVendorName(0x0409)), "NEC");
    EXPECT_EQ(Zvx_USBVendorName(0x46F4), nullptr);
}

TEST_F(IdNames, WithoutListsTheLibrarysRowsName) {
    // The folder is not created, so no list can be found there. The lookups must follow the
    // setting: lists kept from an earlier test in the same process would still name 4444.
    vsltest::ScopedEnv none("VSLDIAG_ID_LISTS", file("no-lists"));
    EXPECT_EQ(name_or_null(Zvx_PCIVendorName(0x1AF4)), "Red Hat, Inc.");
    EXPECT_EQ(name_or_null(Zvx_PCIDeviceName(0x8086, 0x7000)), "82371SB PIIX3 PCI-to-ISA Bridge (Triton II)");
    EXPECT_EQ(Zvx_PCIVendorName(0x4444), nullptr);
    // The same id takes its name from the list in the test above; here the library's own row shows
    // through.
    EXPECT_EQ(name_or_null(Zvx_USBVendorName(0x0627)), "QEMU");
    EXPECT_EQ(Zvx_USBVendorName(0x0000), nullptr);
}

}  // namespace
