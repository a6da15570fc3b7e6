/*
 * Checks the reader of machine descriptions: which lines it accepts, what they store, and which
 * message a bad line gets. Most tests parse text held in the test under the name m.txt, so a
 * message can be compared with its file and line number; the include test writes real files into a
 * temporary folder. Some errors show only when a machine is built from a description that reads
 * well, and these have a test of their own. One test also loads every machine in the machines'
 * folder.
 */
#include <filesystem>
#include <fstream>
#include <set>

#include "sim_test.h"
#include "vsl_testing.h"

namespace {

// Expects the text to be refused and returns the message. An accepted text fails the test here,
// with the text shown, and the message is then empty or of no use.
std::string parse_error(const std::string& text) {
    sim::Description d;
    std::string error;
    EXPECT_FALSE(sim::parse_description(text, "m.txt", &d, &error)) << text;
    return error;
}

// Every file of the machines' folder but the drive list beside the
// reference machine is a machine a user can name.
TEST(Description, EveryShippedMachineBuilds) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(simtest::machines_dir()))
        if (entry.is_regular_file() && entry.path().extension() != ".ini") names.insert(entry.path().filename().string());
    // The loop below runs over whatever the folder holds, so a missing file would go unnoticed
    // without this list.
    for (const char* name : {"reference", "no-smbios", "corrupt-smbios", "serial", "modem", "batteries", "printers",
                             "firewire", "every-module"})
        EXPECT_TRUE(names.count(name)) << name;
    for (const std::string& name : names) {
        // Names the machine in any failure from this round of the loop.
        SCOPED_TRACE(name);
        auto m = simtest::load(name);
        // Leaves the whole test at the first machine that does not load, since the next line needs
        // it.
        ASSERT_TRUE(m);
        EXPECT_FALSE(m->description().name.empty());
    }
}

TEST(Description, ReadsSettingsAndStructures) {
    sim::Description d;
    std::string error;
    // The text begins with an empty line, right after the opening parenthesis. It mixes simple
    // settings, a PCI function and a structure block, and is checked piece by piece below.
    ASSERT_TRUE(sim::parse_description(R"(
name Small  box   # a comment
processors 2
memory 2M
cmos 0x10 01 3*AB
pci 00:1f.3 vendor=0x1234 device=0xabcd class=0x0c0500 rev=2 header=0x80 subsys=0x1111:0x2222 irq-pin=2
pci-bar 00:1f.3 0 io 0xE000 32
structure 1 0x0100
  string 4 "A \"quoted\"\x21"
  string 5 ""
  word 6 0x1234
  length 0x19
end
)", "m.txt", &d, &error)) << error;
    // Unquoted words are joined by one blank, however many stood between them, and the comment is
    // dropped.
    EXPECT_EQ(d.name, "Small box");
    EXPECT_EQ(d.processors, 2u);
    EXPECT_EQ(d.memory, 2u << 20);
    // The three bytes after index 10h come from 3*AB, which repeats AB at 11h, 12h and 13h; 14h is
    // the first byte left alone.
    EXPECT_EQ(d.cmos[0x10], 0x01);
    EXPECT_EQ(d.cmos[0x13], 0xAB);
    EXPECT_EQ(d.cmos[0x14], 0x00);
    ASSERT_EQ(d.pci.size(), 1u);
    const auto& p = d.pci[0];
    EXPECT_EQ(p.bus, 0);
    EXPECT_EQ(p.dev, 0x1F);
    EXPECT_EQ(p.fn, 3);
    // Configuration words lie low byte first: vendor 1234h puts 34h at 0, and device ABCDh puts
    // CDh at 2 and ABh at 3.
    EXPECT_EQ(p.config[0], 0x34);
    EXPECT_EQ(p.config[3], 0xAB);
    // The class code takes bytes 09h to 0Bh, so the 0Ch of 0C0500h is the last of them.
    EXPECT_EQ(p.config[0x0B], 0x0C);
    EXPECT_EQ(p.config[0x0E], 0x80);
    // The two halves of subsys= go to 2Ch and 2Eh, so 2Fh is the high byte of 2222h.
    EXPECT_EQ(p.config[0x2C], 0x11);
    EXPECT_EQ(p.config[0x2F], 0x22);
    ASSERT_EQ(d.structures.size(), 1u);
    const auto& s = d.structures[0];
    // Dereferenced because the handle is optional; here the structure line gives it.
    EXPECT_EQ(*s.handle, 0x0100);
    // Two string lines but one stored string: the empty one adds nothing to the list.
    ASSERT_EQ(s.strings.size(), 1u);
    // Shows both escapes, the quoted quote and \x21, which is an exclamation mark.
    EXPECT_EQ(s.strings[0], "A \"quoted\"!");
    // The formatted bytes leave out the four-byte header, so index 0 is offset 4 and index 1 is
    // offset 5.
    EXPECT_EQ(s.formatted[0], 1);  // string number at offset 4
    EXPECT_EQ(s.formatted[1], 0);  // the empty string is number 0
    EXPECT_EQ(*s.length, 0x19u);
}

// Each malformed line is refused with its file and line.
TEST(Description, ErrorsNameFileAndLine) {
    // Each text breaks one rule. The expected part holds file, line and reason, so a line counted
    // wrongly fails as well as a wrong message.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"processors 1\nfrobnicate 3\n", "m.txt:2: unknown setting 'frobnicate'"},
        {"processors x\n", "m.txt:1: bad processor count 'x'"},
        {"processors 0\n", "m.txt:1: a machine has at least one processor"},
        {"memory 512K\n", "m.txt:1: memory must be 1M to 256M"},
        {"cmos 0xFF 01 02\n", "m.txt:1: CMOS bytes run past index FFh"},
        {"cmos 0x10 1G\n", "m.txt:1: bad byte '1G'"},
        {"name \"open\n", "m.txt:1: quoted text without its closing quote"},
        {"\n\nstructure 1\n  string 4 \"x\"\n", "m.txt:4: the structure begun on line 3 has no \"end\""},
        {"end\n", "m.txt:1: \"end\" without a structure"},
        {"structure 1\n  byte 2 1\nend\n", "m.txt:2: offsets 0-3 hold the structure header"},
        {"structure 1\n  word 0xFF 1\nend\n", "m.txt:2: field runs past offset FFh"},
        {"structure 1\n  string 4 bare\nend\n", "m.txt:2: string needs a quoted text"},
        {"pci 00:00.0 vendor=1 device=2\npci 00:00.0 vendor=1 device=2\n", "m.txt:2: pci function 00:00.0 declared twice"},
        {"pci 00:20.0 vendor=1 device=2\n", "m.txt:1: location '0x20' is out of range"},
        {"pci 00:00.0 device=2\n", "m.txt:1: a pci function needs vendor= and device="},
        {"pci 00:00.0 vendor=1 device=2 colour=red\n", "m.txt:1: unknown key 'colour'"},
        {"pci-bar 00:00.0 0 io 0xE000 32\n", "m.txt:1: no pci function 00:00.0 declared before this line"},
        {"pci 00:00.0 vendor=1 device=2\npci-bar 00:00.0 0 io 0xE000 24\n", "m.txt:2: base register size must be a power of two"},
        {"bios32 0xFD008\n", "m.txt:1: '0xFD008' is not on a paragraph (16-byte) boundary"},
        {"pnp 0x1000\n", "m.txt:1: '0x1000' lies below the ROM area E0000h-FFFFFh"},
        {"bios32-services $PCI $FOO\n", "m.txt:1: unknown BIOS32 service '$FOO'"},
        {"mouse \"A\" port=4\n", "m.txt:1: auxiliary port '4' is out of range"},
        {"scsi-adapter 8\n", "m.txt:1: adapter number '8' is out of range"},  // one digit above the bound
        {"mouse \"A\"\nmouse \"B\"\n", "m.txt:2: two mice on auxiliary port 0"},
        {"kbc firmware=05-20\n", "m.txt:1: usage: firmware=<xx-xx-xx> (hex bytes)"},
        {"usb-device 0:1 \"D\"\n", "m.txt:1: no USB controller 0 declared before this line"},
        {"usb-controller \"C\"\nusb-device 0:0 \"D\"\n", "m.txt:2: USB ports are numbered from 1"},
        {"usb-controller \"C\"\nusb-device 0:1 \"D\" interfaces=printer\n",
         "m.txt:2: unknown interface 'printer' (keyboard, mouse, hid, storage, floppy, hub, bluetooth, board)"},
        {"lid ajar\n", "m.txt:1: usage: lid open|closed|none"},
        {"gdt-free 0x104\n", "m.txt:1: a selector is a multiple of 8"},
        {"sit-entry 0 01\n", "m.txt:1: type 0 ends the chain"},
        {"include nowhere\n", "m.txt:1: cannot read the included description nowhere"},
        {"rtc 2004-13-01 10:00:00\n", "m.txt:1: rtc time out of range"},
        {"memory-stuck 0x200002 3 1\n", "m.txt:1: '0x200002' is not the address of a cell (a multiple of 4)"},
        {"memory-stuck 0xF0000 3 1\n", "m.txt:1: '0xF0000' lies in the first MiB"},
        {"memory-stuck 0x200000 32 1\n", "m.txt:1: bit '32' is out of range"},
        {"memory-coupling 0x200000 0x200000 1\n", "m.txt:1: a cell cannot couple to itself"},
        {"memory-alias 0x200000 0x200004 8\n", "m.txt:1: an alias cannot overlap the cells it reaches"},
        {"memory-alias 0x200000 0x300000 6\n", "m.txt:1: an alias covers whole cells"},
    };
    // Searches for the expected part anywhere in the message, so the reader may add more around
    // it.
    for (const Case& c : cases) EXPECT_NE(parse_error(c.text).find(c.expected), std::string::npos)
        << "text: " << c.text << "\ngot: " << parse_error(c.text);
}

// Each device's file names its own settings: every name is in one table
// only, and a line of it reaches that table's parser (a name the reader
// would never look up, such as one with capitals, is refused as unknown).
TEST(Description, EverySettingOfTheDevicesReachesItsOwnParser) {
    const std::vector<std::string> settings = sim::description_settings();
    // Keeps the loop from passing on an empty or nearly empty list.
    ASSERT_GT(settings.size(), 100u);
    std::set<std::string> seen;
    for (const std::string& s : settings) {
        SCOPED_TRACE(s);
        // insert reports false for a name already in the set, which means that two tables list it.
        EXPECT_TRUE(seen.insert(s).second) << "two tables parse it";
        sim::Description d;
        std::string error;
        // Many settings need arguments, so a bare name may well be refused. Only the message for
        // an unknown name shows that the lookup did not reach a parser.
        if (!sim::parse_description(s + "\n", "m.txt", &d, &error))
            EXPECT_EQ(error.find("unknown setting"), std::string::npos) << error;
    }
    // The reader looks names up in lower case.
    sim::Description d;
    std::string error;
    // Mixed capitals in the setting's name must find the same parser as lower case.
    ASSERT_TRUE(sim::parse_description("SOUND-Codec \"c\"\n", "m.txt", &d, &error)) << error;
    EXPECT_TRUE(d.sound.present);
}

TEST(Description, ParallelLines) {
    // An empty expected text marks a description that must be accepted; the others give the start
    // of the message.
    const struct {
        const char* text;
        const char* expected;
    } errors[] = {
        {"lpt 0x300\n", "m.txt:1: a parallel port lies at 278h, 378h or 3BCh"},
        {"lpt 0x378 plug=printer\n", "m.txt:1: plug is none, loopback, plux537 or plux901"},
        {"lpt-fault 0x378 data-short=1\n", "m.txt:1: the lpt line of that port comes first"},
        {"lpt 0x378\nlpt-fault 0x378 data-stuck=9:1\n", "m.txt:2: "},
        {"lpt 0x378\nlpt-fault 0x378 fixture=printer\n", "m.txt:2: fixture is "},
        {"lpt 0x278\nlpt 0x378\nlpt 0x3BC\nlpt 0x278 busy=yes\n", ""},
    };
    for (const auto& c : errors) {
        sim::Description d;
        std::string error;
        const bool ok = sim::parse_description(c.text, "m.txt", &d, &error);
        // The first character is 0 only for the empty text, so this asks for success there and for
        // refusal elsewhere.
        EXPECT_EQ(ok, *c.expected == 0) << c.text;
        // rfind from position 0 can match only at the start, which makes this a prefix test. An
        // empty prefix matches every message, so those cases rest on the check before.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.text << ": " << error;
    }
    sim::Description d;
    std::string error;
    // Two lpt-fault lines for the same port add up; the second does not replace the first.
    ASSERT_TRUE(sim::parse_description("lpt 0x378 plug=loopback\nlpt-fault 0x378 data-stuck=3:1 open-line=5\n"
                                       "lpt-fault 0x378 data-stuck=2:0 status-data-short=6:1\nlpt-board cable=yes\n",
                                       "m.txt", &d, &error))
        << error;
    ASSERT_EQ(d.lpt.ports.size(), 1u);
    const sim::LptDesc& p = d.lpt.ports[0];
    EXPECT_EQ(p.plug, sim::LptPlug::loopback);
    // Stuck data lines become one mask for each level: 3:1 sets bit 3 of the high mask (08h), and
    // 2:0 sets bit 2 of the low mask (04h).
    EXPECT_EQ(p.data_high, 0x08);
    EXPECT_EQ(p.data_low, 0x04);
    EXPECT_EQ(p.open_status, 0x20);
    ASSERT_EQ(p.status_data_shorts.size(), 1u);
    EXPECT_TRUE(d.lpt.board && d.lpt.cable);
}

TEST(Description, PowerAndPrinterLines) {
    // Works as the table for the parallel lines does. The last case holds several valid lines at
    // once, among them the highest battery position and a charge of 0.
    const struct {
        const char* text;
        const char* expected;
    } errors[] = {
        {"battery 8\n", "m.txt:1: "},
        {"battery 0\nbattery 0 charge=20\n", "m.txt:2: that battery position is described already"},
        {"battery 0 chemistry=LITHIUM\n", "m.txt:1: a chemistry has at most 4 characters"},
        {"battery 0 charge=101\n", "m.txt:1: "},
        {"ac maybe\n", "m.txt:1: usage: ac on|off"},
        {"battery-bios other\n", "m.txt:1: usage: battery-bios maker|none|silent"},
        {"printer\n", "m.txt:1: usage: printer"},
        {"battery 7 charge=0\nac off\nbattery-bios silent\nprinter P dpi=300\n", ""},
    };
    for (const auto& c : errors) {
        sim::Description d;
        std::string error;
        const bool ok = sim::parse_description(c.text, "m.txt", &d, &error);
        EXPECT_EQ(ok, *c.expected == 0) << c.text;
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.text << ": " << error;
    }
    sim::Description d;
    std::string error;
    // Sets values that differ from one another, so a key stored in the wrong field shows up.
    ASSERT_TRUE(sim::parse_description("battery 2 charge=30 rate=5 design=40000 failed=yes no-charge=yes\n"
                                       "printer Laser dpi=600 y-dpi=300 port=LPT2: duplex=3 paper=9 jobs=refused "
                                       "formats=ps documents=refused\n",
                                       "m.txt", &d, &error))
        << error;
    ASSERT_EQ(d.power.batteries.size(), 1u);
    const sim::BatteryDesc& b = d.power.batteries[0];
    EXPECT_EQ(b.position, 2);
    EXPECT_EQ(b.charge, 30);
    EXPECT_EQ(b.rate, 5);
    EXPECT_EQ(b.designed_mwh, 40000u);
    // calibrate was not named on the line and has to stay off, while the two flags that were named
    // are on.
    EXPECT_TRUE(b.failed && b.no_charge && !b.calibrate);
    ASSERT_EQ(d.power.printers.size(), 1u);
    const sim::PrinterDesc& p = d.power.printers[0];
    // dpi= gives the horizontal resolution, and y-dpi= sets the vertical one apart from it.
    EXPECT_EQ(p.info.x_dpi, 600);
    EXPECT_EQ(p.info.y_dpi, 300);
    EXPECT_EQ(p.info.port, "LPT2:");
    EXPECT_EQ(p.info.duplex, 3);
    EXPECT_EQ(p.info.paper_size, 9);
    // Refusing jobs and refusing documents are separate faults, each set by its own key.
    EXPECT_TRUE(p.refuse_jobs);
    EXPECT_TRUE(p.refuse_documents);
    EXPECT_EQ(p.info.formats, std::vector<std::string>{plat::kFormatPostScript});
}

TEST(Description, IncludeReadsAnotherFileAndLaterLinesOverride) {
    vsltest::TempDir dir;
    // The files name each other without a folder, so these includes also show that a name is
    // looked up beside the file that includes it.
    std::ofstream(dir.file("base")) << "processors 1\nmemory 2M\nstructure 0\n  string 4 \"Base\"\nend\n";
    std::ofstream(dir.file("top")) << "include base\nprocessors 4\nsmbios none\n";
    std::ofstream(dir.file("bad")) << "include base\ninclude broken\n";
    std::ofstream(dir.file("broken")) << "memory 2M\n\nwhat 1\n";
    // Includes itself, so reading it can end only by a limit on depth.
    std::ofstream(dir.file("loop")) << "include loop\n";
    sim::Description d;
    std::string error;
    ASSERT_TRUE(sim::load_description(dir.file("top"), &d, &error)) << error;
    // The later line wins over the included processors 1, while the memory size, which top does
    // not set again, comes from base.
    EXPECT_EQ(d.processors, 4u);
    EXPECT_EQ(d.memory, 2u << 20);
    // Turning SMBIOS off keeps the structures that were read; the next line still finds the one
    // from base.
    EXPECT_FALSE(d.smbios);
    EXPECT_EQ(d.structures.size(), 1u);
    // The description carries the name of the file first asked for, not that of the included one.
    EXPECT_EQ(d.file, dir.file("top"));

    EXPECT_FALSE(sim::load_description(dir.file("bad"), &d, &error));
    EXPECT_EQ(error, dir.file("broken") + ":3: unknown setting 'what'");
    EXPECT_FALSE(sim::load_description(dir.file("loop"), &d, &error));
    EXPECT_NE(error.find("includes nest too deep"), std::string::npos) << error;
    EXPECT_FALSE(sim::load_description(dir.file("absent"), &d, &error));
    EXPECT_EQ(error, dir.file("absent") + ": cannot read the machine description");

    // Files that describe no machine: a folder, an empty file, comments only.
    std::filesystem::create_directory(dir.file("folder"));
    std::ofstream(dir.file("empty"));
    std::ofstream(dir.file("comments")) << "# a machine\n\n   # to come\n";
    std::ofstream(dir.file("includer")) << "include folder\n";
    std::ofstream(dir.file("unread")) << "name \"abc\n";  // its first line does not read
    // Each name goes with the start of the message expected after its path. A line number appears
    // only where a line was at fault, so empty and comment-only files have none.
    const std::pair<const char*, const char*> nothing[] = {{"folder", ": a folder, not a machine description"},
                                                           {"unread", ":1: "},
                                                           {"empty", ": no machine lines in it"},
                                                           {"comments", ": no machine lines in it"},
                                                           {"includer", ":1: cannot read the included description"}};
    for (const auto& [name, why] : nothing) {
        EXPECT_FALSE(sim::load_description(dir.file(name), &d, &error)) << name;
        EXPECT_EQ(error.rfind(dir.file(name) + why, 0), 0u) << error;
    }
}

// Each text here reads without error. The clash appears only when the machine's memory is laid
// out, so these go through build and not through parse_error.
TEST(Description, TablesThatCollideAreRefusedWhenBuilt) {
    std::string error;
    auto m = simtest::build("bios32 0xF0800\n", &error);  // where the SMBIOS entry point lies
    EXPECT_FALSE(m);
    EXPECT_NE(error.find("overlaps"), std::string::npos) << error;
    // The address lies 16 bytes below 4 MiB, while the structure needs its 4-byte header and 64
    // bytes after it.
    m = simtest::build("smbios-table 0x3FFFF0\nstructure 1\n  bytes 4 64*00\nend\n", &error);
    EXPECT_FALSE(m);
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
    // Eight bytes from 3FFFFCh run to 400003h, past the end of 4 MiB at 400000h. The message names
    // the fault by its first address, 200000h.
    m = simtest::build("memory 4M\nmemory-alias 0x200000 0x3FFFFC 8\n", &error);
    EXPECT_FALSE(m);
    EXPECT_EQ(error, "test: the memory fault at 200000h lies outside the machine's memory");
}

}  // namespace

namespace {

TEST(Description, FibreChannelChipLines) {
    sim::Description d;
    std::string error;
    // The first chip gives only its required ports and so shows the defaults; the second sets the
    // optional keys, and its variant name in capitals must be understood too.
    ASSERT_TRUE(sim::parse_description("fc-chip quorlan io1=0xB000 io2=0xB100\n"
                                       "fc-chip QUORSLIM io1=0xB200 io2=0xB300 alpa=0x02 eeprom=no "
                                       "node-name=5000004B52AB0002 link-errors=1,2,300 fault=stall loop=2\n",
                                       "m.txt", &d, &error))
        << error;
    ASSERT_EQ(d.fc_chips.size(), 2u);
    EXPECT_EQ(d.fc_chips[0].variant, sim::FcChipDesc::Variant::quorlan);
    EXPECT_EQ(d.fc_chips[0].alpa, 0x01);
    EXPECT_TRUE(d.fc_chips[0].eeprom);
    const sim::FcChipDesc& s = d.fc_chips[1];
    EXPECT_EQ(s.variant, sim::FcChipDesc::Variant::quorslim);
    EXPECT_EQ(s.io1, 0xB200);
    EXPECT_EQ(s.alpa, 0x02);
    EXPECT_FALSE(s.eeprom);
    // Sixteen hex digits make eight bytes, first digits first, so AB, the sixth pair, is at index
    // 5.
    EXPECT_EQ(s.node_name[0], 0x50);
    EXPECT_EQ(s.node_name[5], 0xAB);
    // 300 does not fit in a byte, so the counts must be kept in something wider.
    EXPECT_EQ(s.link_errors[2], 300u);
    EXPECT_EQ(s.fault, sim::FcChipDesc::Fault::stall);
    // A chip's loop exists without port lines; a chip without loop= is on none.
    EXPECT_EQ(s.loop, 2);
    // -1 stands for no loop, since 0 is a loop number.
    EXPECT_EQ(d.fc_chips[0].loop, -1);
    // Loop 2 is the highest one named, so the list grows to hold loops 0, 1 and 2.
    EXPECT_EQ(d.fc_loops.size(), 3u);
    // Two chips on loop 0, neither with an alpa of its own: the first line is accepted and the
    // second refused.
    EXPECT_NE(parse_error("fc-chip quorlan io1=0xB000 io2=0xB100 loop=0\n"
                          "fc-chip quorslim io1=0xB200 io2=0xB300 loop=0\n")
                  .find("m.txt:2"),
              std::string::npos);
    // One defect in each line: a missing second port, an unknown variant, equal ports, a port at
    // B010h, two counts instead of three, a name that is too short, an unknown fault and a loop
    // number out of range.
    for (const char* bad : {"fc-chip quorlan io1=0xB000\n", "fc-chip other io1=0xB000 io2=0xB100\n",
                            "fc-chip quorlan io1=0xB000 io2=0xB000\n", "fc-chip quorlan io1=0xB010 io2=0xB100\n",
                            "fc-chip quorlan io1=0xB000 io2=0xB100 link-errors=1,2\n",
                            "fc-chip quorlan io1=0xB000 io2=0xB100 node-name=20\n",
                            "fc-chip quorlan io1=0xB000 io2=0xB100 fault=loud\n",
                            "fc-chip quorlan io1=0xB000 io2=0xB100 loop=8\n"})
        EXPECT_NE(parse_error(bad).find("m.txt:1"), std::string::npos) << bad;
    // A fault given later to a chip declared before, as a machine that
    // includes another breaks one of its chips.
    sim::Description later;
    // Chips are numbered from 0 in the order of their lines. The later lines give chip 1 a fault
    // and take away the one chip 0 was declared with.
    ASSERT_TRUE(sim::parse_description("fc-chip quorlan io1=0xB000 io2=0xB100 fault=storm\n"
                                       "fc-chip quorslim io1=0xB200 io2=0xB300\n"
                                       "fc-chip-fault 1 reset\nfc-chip-fault 0 none\n",
                                       "m.txt", &later, &error))
        << error;
    EXPECT_EQ(later.fc_chips[0].fault, sim::FcChipDesc::Fault::none);
    EXPECT_EQ(later.fc_chips[1].fault, sim::FcChipDesc::Fault::reset);
    const std::string chip = "fc-chip quorlan io1=0xB000 io2=0xB100\n";
    EXPECT_NE(parse_error("fc-chip-fault 0 stall\n" + chip).find("m.txt:1"), std::string::npos);
    for (const std::string& bad : {chip + "fc-chip-fault 0 loud\n", chip + "fc-chip-fault 0\n"})
        EXPECT_NE(parse_error(bad).find("m.txt:2"), std::string::npos) << bad;
}

}  // namespace
