// The video library's discovery on simulated machines: devices, inventory
// lines and configuration items per family, the monitor's EDID and the
// helpers' edge cases.
#include <map>

#include "ntpci.h"
#include "video_fixture.h"
#include "video_inventory.h"
#include "video_roster.h"

namespace {

using videotest::VideoFixture;
using VideoHelpers = videotest::VideoFixture;

// Builds an EDID block and then patches raw bytes over it, so byte 127, the checksum, stays as
// make_edid left it. In the cases below N works out as 65536 + b14 * 256 + b15: 82h, B8h is 33464
// and gives 99000, while 04h, D2h is 1234 and gives 66770. Bytes 12, 13 and 23 are held constant
// so that only the maker, the year and N vary.
std::vector<uint8_t> monitor_block(const char* maker, uint8_t year, uint8_t b14, uint8_t b15) {
    std::vector<uint8_t> e = plat::make_edid(maker, 0x1714, 0, 7, year, "VSL 1714", "VS17140042", {1280, 1024, 32, 60});
    e[12] = 0x4A, e[13] = 0x47, e[14] = b14, e[15] = b15, e[23] = 0x16;
    return e;
}

// The expected texts carry 207 for week 7 of EDID year 22: years count from 1990, so 22 is 2012,
// whose last digit is 2. The last three digits of N close the text, 000 for 99000 and 770 for
// 66770. Only the longer form also shows the thousands, 66.
TEST(VideoEdid, EncodedSerialsOfTheMakersMonitors) {
    // N = 99000: the 10-character form; bytes of 80h and more still count up.
    EXPECT_EQ(EncodedMonitorSerial(monitor_block("VSL", 22, 0x82, 0xB8).data()), "VI207IC000");
    // N = 66770: the 12-character form.
    EXPECT_EQ(EncodedMonitorSerial(monitor_block("VSL", 22, 0x04, 0xD2).data()), "207VI66IC770");
    // The year thresholds: above 11 for the maker, above 12 for the later maker.
    EXPECT_EQ(EncodedMonitorSerial(monitor_block("VSL", 11, 0x04, 0xD2).data()), "");
    EXPECT_EQ(EncodedMonitorSerial(monitor_block("VLM", 12, 0x04, 0xD2).data()), "");
    // One year past the threshold is enough for the later maker. Only the length is checked here,
    // which tells the 12-character form from the empty refusal.
    EXPECT_EQ(EncodedMonitorSerial(monitor_block("VLM", 13, 0x04, 0xD2).data()).size(), 12u);
    // A maker outside the two known codes gets an empty string, even with a year and bytes that
    // work for VSL.
    EXPECT_EQ(EncodedMonitorSerial(monitor_block("ABC", 22, 0x04, 0xD2).data()), "");
}

TEST(VideoEdid, SerialTextOfDescriptorThreeUnlessBothAreFE) {
    std::vector<uint8_t> e = monitor_block("VSL", 22, 0, 0);
    EXPECT_EQ(EdidSerialText(e.data()), "VSL 1714");  // descriptor 3 (tag FCh here) up to its line feed
    // The 18-byte descriptors start at offset 54, so the third begins at 90 and the fourth at 108.
    // Their tags sit three bytes in, at 93 and 111. With both set to FEh the text comes from the
    // fourth descriptor instead.
    e[93] = 0xFE, e[111] = 0xFE;
    EXPECT_EQ(EdidSerialText(e.data()), "VS17140042");
}

// The first controller's tests by family, FactoryPrompts, blits and the
// spanning modes, in table order: a letter per test (C the palette test, U
// the multiple-monitor test).
TEST_F(VideoHelpers, TheTestTableByFamilyAndSettings) {
    use_reference_with("");
    identify();
    ASSERT_FALSE(devices().empty());
    VideoDevice& device = *devices()[0];
    // Maps a row's keyword number to its letter. The lookup uses at(), which throws for an
    // unlisted number, so a row added to kVideoTests whose condition holds needs an entry here
    // too.
    const std::map<uint32_t, char> letters_of = {{7006, 'V'}, {7099, 'M'}, {7213, 'Y'}, {7002, 'B'},
                                                 {7001, 'L'}, {7018, 'C'}, {7146, 'D'}, {7155, 'O'},
                                                 {7198, 'U'}, {7145, 'P'}, {7100, 'S'}, {7256, 'R'}};
    // Sets the conditions on the one shared device, then walks kVideoTests in order and collects
    // the letters of the rows that apply. Order therefore counts in the comparison. With nt4 and
    // nt5 both false the conditions stand for 9x.
    auto plan = [&](bool nt4, bool nt5, bool factory, bool bitBlt, bool spanning) {
        VideoTestConditions c;
        c.nt4 = nt4, c.nt5 = nt5, c.factory = factory, c.bitBlt = bitBlt, c.spanningModeListed = spanning;
        device.SetConditions(c);
        std::string letters;
        // A row without a condition function applies under any settings; otherwise its function
        // decides from the conditions just set on the device.
        for (const DLTestRow& row : kVideoTests)
            if (!row.when || row.when(device)) letters += letters_of.at(row.keywordId);
        return letters;
    };
    struct Case {
        const char* name;
        std::string letters;
        std::string want;
    };
    // The plans are computed while this array is built, one after another, so they can share the
    // device: each string is finished before the next call changes the conditions. Against the
    // first row, losing the spanning mode drops only U, losing FactoryPrompts drops D, O and U, NT
    // 4 drops V and D, and 9x drops O and U. Without blits B goes as well.
    const Case cases[] = {
        {"XP, factory, spanning", plan(false, true, true, true, true), "VMYBLCDOUPSR"},
        {"XP, factory", plan(false, true, true, true, false), "VMYBLCDOPSR"},
        {"XP without FactoryPrompts", plan(false, true, false, true, true), "VMYBLCPSR"},
        {"NT 4, factory", plan(true, false, true, true, true), "MYBLCOUPSR"},
        {"9x, factory", plan(false, false, true, true, true), "VMYBLCDPSR"},
        {"no blits", plan(false, true, false, false, false), "VMYLCPSR"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.letters, c.want) << c.name;
}

TEST_F(VideoHelpers, LocationsAndMemorySizes) {
    // The location packs as bus * 256 + device * 8 + function: bus 1 gives 100h, and device 2,
    // function 1 gives 2 * 8 + 1 = 11h. Empty text gives 0, which is also the value of bus 0,
    // device 0, function 0, so the result alone can't tell the two apart.
    EXPECT_EQ(ParsePciLocation("PCI bus 1, device 0, function 0"), 0x100);
    EXPECT_EQ(ParsePciLocation("PCI bus 0, device 2, function 1"), 0x11);
    EXPECT_EQ(ParsePciLocation(""), 0);
    // 8000000h bytes are 128 megabytes, a size named only when the second argument is true.
    // 1F00000h is 31 megabytes and is named even with false.
    EXPECT_STREQ(MemorySizeText(0x8000000, true), "128 Megabytes");
    EXPECT_STREQ(MemorySizeText(0x8000000, false), "Unknown");
    EXPECT_STREQ(MemorySizeText(0x1F00000, false), "31 Megabytes");
}

TEST_F(VideoFixture, ReferenceOnXpIdentifiesAdapterControllerAndMonitor) {
    use_reference_with("");
    // The display's registry keys have to be in place before identify() runs, since discovery
    // reads the registry.
    ASSERT_TRUE(plat::fill_display_keys());
    identify();
    EXPECT_TRUE(identified_);
    const auto found = devices();
    // The check on the count must be a fatal one, because found[0] is used right after it.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0]->GetKeyword(), "VIDEO1");
    EXPECT_STREQ(GetMsgEx(found[0]->GetTitleHandle()), "Graphics Controller 1");
    EXPECT_STREQ(GetMsgEx(found[0]->GetDescriptionHandle()), "VX-2");
    EXPECT_TRUE(found[0]->IsPresent());
    EXPECT_EQ(found[0]->GetModeCount(), 11u);

    const std::string graphics = inventory(5);
    for (const char* line : {"Graphics System 1", "Chip Type", "VX-2", "Adapter Type", "Vastel VX-2 Graphics Adapter",
                             "Memory", "16 Megabytes", "Monitor Name", "VSL 1714"})
        EXPECT_NE(graphics.find(line), std::string::npos) << line << " in\n" << graphics;
    EXPECT_NE(inventory(1).find("Monitor Serial Number"), std::string::npos) << inventory(1);

    EXPECT_EQ(act_cfg("Video 1", "ChipType"), "VX-2");
    EXPECT_EQ(act_cfg("Video 1", "Type"), "Vastel VX-2 Graphics Adapter");
    EXPECT_EQ(act_cfg("Video 1", "DacType"), "Internal");
    EXPECT_EQ(act_cfg("Video 1", "Firmware"), "VX-2 Video BIOS 1.04");
    EXPECT_EQ(act_cfg("Video 1", "Size"), "16 Megabytes");
    // The controller item is expected to be empty on XP, whereas the Windows 98 test below expects
    // a number in it.
    EXPECT_EQ(act_cfg("Video 1", "CrtlID"), "");

    char value[16] = {};
    ASSERT_TRUE(GetSavedZVXItemEx("video", "EDIDVendor", value, sizeof value));
    // The three letters pack five bits each: V = 22, S = 19, L = 12 gives 22 * 1024 + 19 * 32 + 12
    // = 5A6Ch. The block holds 5Ah first, so a little-endian read yields 6C5Ah. The product number
    // is stored little-endian and comes back unswapped as 1714.
    EXPECT_STREQ(value, "6c5a");  // "VSL" stored big-endian, read little-endian
    ASSERT_TRUE(GetSavedZVXItemEx("video", "EDID Product", value, sizeof value));
    EXPECT_STREQ(value, "1714");
    EXPECT_EQ(library_->State().adapterCount, 1u);
    EXPECT_EQ(library_->State().attachedCount, 1u);
}

TEST_F(VideoFixture, EncodedSerialOfTheMakersMonitorInTheInventory) {
    // These are the bytes monitor_block sets for N = 99000, with week 7 in byte 16, so the serial
    // must match the one in the direct test above. Here it has to travel from the simulated
    // monitor through discovery to the inventory page.
    use_reference_with("display-edid-byte 12 4A\ndisplay-edid-byte 13 47\ndisplay-edid-byte 14 82\n"
                       "display-edid-byte 15 B8\ndisplay-edid-byte 16 07\ndisplay-edid-byte 23 16\n");
    plat::fill_display_keys();
    identify();
    EXPECT_NE(inventory(1).find("VI207IC000"), std::string::npos) << inventory(1);
}

TEST_F(VideoFixture, WithoutAControllerOneUndeterminedDevice) {
    // A device map of the VGA-save driver alone.
    use_reference_with("");
    // Loaded after the reference machine is set up, so that its Video0 entry names the VgaSave
    // service by the time identify() reads the map. MaxObjectNumber is the highest index, so 0
    // means one entry.
    ASSERT_TRUE(plat::reg_load_text_string("[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\VIDEO]\n"
                                           "\"\\\\Device\\\\Video0\"=sz:\"\\\\Registry\\\\Machine\\\\System\\\\"
                                           "CurrentControlSet\\\\Services\\\\VgaSave\\\\Device0\"\n"
                                           "\"MaxObjectNumber\"=dword:0\n"));
    identify();
    EXPECT_TRUE(identified_);
    const auto found = devices();
    ASSERT_EQ(found.size(), 1u);
    // Identification still succeeds and one device is listed, but with a placeholder description,
    // which also becomes the Type item.
    EXPECT_STREQ(GetMsgEx(found[0]->GetDescriptionHandle()), "Undetermined Graphics Controller");
    EXPECT_EQ(act_cfg("Video 1", "Type"), "Undetermined Graphics Controller");
}

// No graphics device, no graphics system: on every family a machine without
// one lists none, makes no device and says nothing of DirectDraw; a machine
// with one keeps its device, with nobody at the screen as here.
TEST_F(VideoFixture, AMachineWithoutAGraphicsDeviceHasNoGraphicsSystem) {
    const struct {
        const char* name;
        bool display;
        plat::OsProfile os;
        // Null for the cases without a display; it is read only in the branch where c.display is
        // true.
        const char* line;  // of the graphics page with a display
    } cases[] = {
        {"none, XP", false, plat::OsProfile::WinXp, nullptr},
        {"none, NT 4", false, plat::OsProfile::Nt4, nullptr},
        {"none, 98", false, plat::OsProfile::Win98, nullptr},
        {"the reference's, XP", true, plat::OsProfile::WinXp, "Graphics System 1"},
        {"the reference's, NT 4", true, plat::OsProfile::Nt4, "Graphics System 1"},
        {"the reference's, 98", true, plat::OsProfile::Win98, "Primary Graphics Controller"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Message boxes from an earlier case would otherwise be searched again below and blamed on
        // this one.
        boxes_.clear();
        if (c.display) use_reference_with("");
        else use_machine_lines("memory 16M\n");
        identify(c.os);
        EXPECT_TRUE(identified_);
        // A failure here leaves the whole test, later cases included, but it keeps devices()[0]
        // below from indexing an empty list.
        ASSERT_EQ(devices().size(), c.display ? 1u : 0u);
        const std::string graphics = inventory(5);
        if (c.display) {
            EXPECT_NE(graphics.find(c.line), std::string::npos) << graphics;
            EXPECT_TRUE(devices()[0]->IsPresent());
        } else {
            EXPECT_EQ(graphics.find("Graphics"), std::string::npos) << graphics;
            EXPECT_EQ(act_cfg("Video 1", "Type"), "<none>");
        }
        // Applies to both kinds of machine: a missing display must not produce the placeholder
        // that the VgaSave map gives, and a real one must be recognised.
        EXPECT_EQ(graphics.find("Undetermined"), std::string::npos) << graphics;
        for (const std::string& box : boxes_) EXPECT_EQ(box.find("DDraw"), std::string::npos) << box;
        next_case();
    }
}

TEST_F(VideoFixture, Windows2000NeedsTheChecksumValue) {
    use_reference_with("");
    ASSERT_TRUE(plat::fill_display_keys());
    // The driver key without its checksum and a description no set-up
    // device has: refused on 2000, accepted on XP through the debug level.
    plat::HKey k = 0;
    ASSERT_EQ(plat::reg_open_key(plat::kHkeyLocalMachine,
                                 "System\\CurrentControlSet\\Control\\Video\\{6A2C9D10-3F1B-4E57-8A41-0C5D7E9B2F63}\\0000",
                                 &k),
              0u);
    plat::reg_delete_value(k, "HardwareInformation.Crc32");
    // The size of 6 counts the terminating zero after the five letters of "Other".
    plat::reg_set_value(k, "Device Description", plat::kRegSz, "Other", 6);
    plat::reg_close_key(k);
    identify(plat::OsProfile::Win2000);
    // Refusing the driver key does not remove the device: it stays in the list under the
    // placeholder description.
    ASSERT_EQ(devices().size(), 1u);
    EXPECT_STREQ(GetMsgEx(devices()[0]->GetDescriptionHandle()), "Undetermined Graphics Controller");
}

TEST_F(VideoFixture, Windows9xReadsTheEnumTreeBiosAndMemory) {
    use_reference_with("");
    // The machine's device keys gave the adapter's function its one
    // configuration manager node; the display's keys name the same node, so
    // the first display node is the driver's, not the function's by its class.
    ASSERT_TRUE(plat::fill_display_keys());
    plat::HKey nodes = 0;
    ASSERT_EQ(plat::reg_open_key(plat::kHkeyDynData, "Config Manager\\Enum", &nodes), 0u);
    int displays = 0;
    char name[64], hardware[256];
    for (uint32_t i = 0;; ++i) {
        // The length is passed by address and set again on each pass, so that every call is
        // offered the full buffer and not the length of the previous name.
        uint32_t length = sizeof name;
        // The loop has no bound of its own; a nonzero result, as after the last subkey, ends it.
        if (plat::reg_enum_key(nodes, i, name, &length) != 0) break;
        const std::string node = std::string("Config Manager\\Enum\\") + name;
        if (GetRegistryStringEx(plat::kHkeyDynData, node.c_str(), "HardWareKey", hardware, sizeof hardware) &&
            std::string(hardware).find("VEN_1D5A&DEV_0200") != std::string::npos)
            ++displays;
    }
    plat::reg_close_key(nodes);
    // Exactly one node may name the adapter's hardware. A second would mean the display's keys had
    // made a node of their own beside the function's.
    EXPECT_EQ(displays, 1);
    identify(plat::OsProfile::Win98);
    ASSERT_EQ(devices().size(), 1u);
    // On 98 the description is the adapter's full name, where XP and NT 4 tests see the chip
    // "VX-2" as the chip type.
    EXPECT_STREQ(GetMsgEx(devices()[0]->GetDescriptionHandle()), "Vastel VX-2 Graphics Adapter");
    const std::string graphics = inventory(5);
    for (const char* line : {"Primary Graphics Controller", "Primary Graphics BIOS Version", "03/15/99",
                             "Primary Graphics Memory Size", "16 Megabytes", "PCI Information", "0x1d5a", "0x0200"})
        EXPECT_NE(graphics.find(line), std::string::npos) << line << " in\n" << graphics;
    EXPECT_NE(inventory(1).find("Primary Monitor"), std::string::npos);
    EXPECT_EQ(act_cfg("Video 1", "Firmware"), "03/15/99");
    // Vendor and device number joined in one value: 1D5Ah in the upper half and 0200h in the
    // lower, the same pair the inventory shows separately.
    EXPECT_EQ(act_cfg("Video 1", "CrtlID"), "0x1d5a0200");
    EXPECT_EQ(act_cfg("Video 1", "BoardID"), "0x1d5a2001");
    // Only the presence of the item is required; its value is left open.
    EXPECT_NE(act_cfg("Video 1", "AIMMBoard (0xe9)"), "<none>");
}

// The chip type, memory size and firmware text must come out the same on NT 4 as in the XP test,
// from the same reference machine.
TEST_F(VideoFixture, WindowsNt4CountsTheResourceMap) {
    use_reference_with("");
    ASSERT_TRUE(plat::fill_display_keys());
    identify(plat::OsProfile::Nt4);
    ASSERT_EQ(devices().size(), 1u);
    EXPECT_STREQ(devices()[0]->GetKeyword(), "VIDEO1");
    EXPECT_EQ(act_cfg("Video 1", "ChipType"), "VX-2");
    EXPECT_EQ(act_cfg("Video 1", "Size"), "16 Megabytes");
    EXPECT_EQ(act_cfg("Video 1", "Firmware"), "VX-2 Video BIOS 1.04");
}

TEST_F(VideoFixture, AMissingRegistryValueReadsAsMissingNotAsTheKeysLastValue) {
    use_reference_with("");
    ASSERT_TRUE(plat::reg_load_text_string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Probe]\n"
                                           "\"First\"=sz:\"one\"\n\"Last\"=binary:01,02\n\"Number\"=dword:7\n"));
    identify();
    // Starts with a byte in it, so the empty check after the failed read proves that the call
    // clears the vector and does not merely leave it alone.
    std::vector<uint8_t> out{9};
    EXPECT_EQ(library_->ReadRegistryValue(plat::kHkeyLocalMachine, "SOFTWARE\\Probe", "absent", &out), 0);
    EXPECT_TRUE(out.empty());
    // Value names match without regard to case: "FIRST" finds "First", and "last" finds "Last".
    EXPECT_EQ(library_->ReadRegistryValue(plat::kHkeyLocalMachine, "SOFTWARE\\Probe", "FIRST", &out), 1);
    // The bytes of a string value include its terminating zero, hence four bytes for "one".
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string("one", 4));
    EXPECT_EQ(library_->ReadRegistryValue(plat::kHkeyLocalMachine, "SOFTWARE\\Probe", "last", &out), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
    // The value exists but is a dword, and the call reports 0 as it does for an absent one; the
    // string and the binary value above give 1.
    EXPECT_EQ(library_->ReadRegistryValue(plat::kHkeyLocalMachine, "SOFTWARE\\Probe", "Number", &out), 0);
}

}  // namespace
