// The SCSI lines of a machine description and the units they build.
#include "sim/scsi_backplane.h"
#include "sim/scsi_disk.h"
#include "sim_test.h"

namespace {

// Follows one description all the way: the parser turns its lines into adapters and units, and the
// machine built from them must show the same units on its SCSI bus. The first half checks the
// parsed values and the second what a caller of the bus gets to see.
TEST(ScsiDescription, UnitsWithTheirIdentityMediumAndFaults) {
    sim::Description d;
    std::string error;
    // An address is adapter, bus, target and unit, so 0:1:6:2 needs the second bus that buses=2
    // provides. A fault line changes a unit declared above it, and repeated lines add up, as
    // bad-block does with 7 and 9.
    ASSERT_TRUE(sim::parse_description(R"(
scsi-adapter 0 buses=2
scsi-adapter 1 array=yes
scsi-unit 0:1:6:2 disk "VASTEL" "VS9100 DISK" "1.04" "VD01" blocks=0x1000 block-size=4096 removable=yes claimed=no inquiry-length=40 write-protected=yes type=0x0E self-test-seconds=600
scsi-unit 0:0:6:0 processor "VASTEL" "BACKPLANE" "1.00" slots=3 i2c=a0,A2
scsi-unit 1:0:1:0 disk "VASTEL" "BEHIND" "1.00" behind=array medium=no
scsi-fault 0:1:6:2 bad-block=7
scsi-fault 0:1:6:2 bad-block=9
scsi-fault 0:1:6:2 not-ready=3
scsi-fault 0:1:6:2 sense=1D:04/40/80
scsi-fault 0:1:6:2 hang=28
scsi-fault 0:1:6:2 write-fault=11
scsi-fault 0:1:6:2 lost-write=12
scsi-fault 0:1:6:2 gate=refuse
scsi-fault 0:1:6:2 self-test=7
scsi-fault 0:1:6:2 grown-defects=4
scsi-fault 0:0:6:0 stuck-nvram=0x10
)", "m.txt", &d, &error)) << error;
    ASSERT_EQ(d.scsi.adapters.size(), 2u);
    EXPECT_EQ(d.scsi.adapters[0].buses, 2u);
    EXPECT_TRUE(d.scsi.adapters[1].array);
    ASSERT_EQ(d.scsi.units.size(), 3u);
    // The description keeps the units in the order of their lines, so index 0 is 0:1:6:2. The bus
    // sorts them by address later.
    const sim::ScsiUnitDesc& u = d.scsi.units[0];
    EXPECT_EQ(u.kind, "disk");
    EXPECT_EQ(u.serial, "VD01");
    EXPECT_EQ(u.blocks, 0x1000u);
    EXPECT_EQ(u.block_size, 4096u);
    // The star reads a setting that a line may leave out, so it is good only where the line gave
    // one, as this unit's does for type, removable, claimed and inquiry-length.
    EXPECT_EQ(*u.type, 0x0E);
    EXPECT_TRUE(*u.removable);
    EXPECT_FALSE(*u.claimed);
    EXPECT_EQ(*u.inquiry_length, 40u);
    EXPECT_TRUE(u.write_protected);
    EXPECT_EQ(u.bad_blocks, (std::set<uint64_t>{7, 9}));
    EXPECT_EQ(u.not_ready, 3u);
    ASSERT_EQ(u.sense.size(), 1u);
    // The fault reads as opcode, sense key, and the two additional sense codes, all in hex without
    // a prefix: 1D, 04, 40 and 80.
    EXPECT_EQ(u.sense[0].opcode, 0x1D);
    EXPECT_EQ(u.sense[0].ascq, 0x80);
    // The opcode in hang=28 is hex as well, while block numbers are decimal unless marked with 0x:
    // write-fault=11 below is block 11.
    EXPECT_EQ(u.hang, (std::set<uint8_t>{0x28}));
    EXPECT_EQ(u.write_faults, (std::set<uint64_t>{11}));
    EXPECT_EQ(u.lost_writes, (std::set<uint64_t>{12}));
    EXPECT_TRUE(u.gate_refuses);
    EXPECT_EQ(u.self_test_result, 7u);
    EXPECT_EQ(u.grown_defects, 4u);
    EXPECT_EQ(u.self_test_seconds, 600u);
    // This unit's line gives no time, so it shows the default of 120 seconds.
    EXPECT_EQ(d.scsi.units[1].self_test_seconds, 120u);
    // The addresses are hex in either case of letters, a0 and A2 alike.
    EXPECT_EQ(d.scsi.units[1].i2c_devices, (std::vector<uint8_t>{0xA0, 0xA2}));
    EXPECT_EQ(d.scsi.units[1].stuck_nvram, (std::set<uint8_t>{0x10}));
    EXPECT_TRUE(d.scsi.units[2].behind_array);
    EXPECT_FALSE(d.scsi.units[2].medium);

    // The machine is built from the parsed description, so a value lost between the two steps
    // would show up below.
    auto m = sim::SimMachine::build(d, &error);
    ASSERT_TRUE(m) << error;
    sim::ScsiBus& bus = m->scsi();
    EXPECT_EQ(bus.adapter_count(), 2u);
    auto units = bus.units(0);
    // The third unit is on adapter 1, so adapter 0 has two.
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].address, (plat::ScsiAddress{0, 0, 6, 0})) << "in address order";
    // The inquiry answer is as long as inquiry-length says. Index 1 is the unit declared first,
    // since 0:1:6:2 sorts behind 0:0:6:0.
    EXPECT_EQ(units[1].inquiry.size(), 40u);
    // Byte 0 holds the device type from type=0x0E, and the top bit of byte 1, 80h, marks a
    // removable medium.
    EXPECT_EQ(units[1].inquiry[0], 0x0E);
    EXPECT_EQ(units[1].inquiry[1], 0x80);
    EXPECT_TRUE(bus.units(1).empty()) << "a drive behind the array is not the port's";
    // The casts show which class each kind of unit was built as: a processor becomes a backplane
    // and a disk a disk target.
    EXPECT_NE(dynamic_cast<sim::BackplaneTarget*>(bus.unit({0, 0, 6, 0})), nullptr);
    // The unit behind the array is missing from the adapter's list above, but it can be reached by
    // its address when the second argument is true.
    EXPECT_NE(dynamic_cast<sim::DiskTarget*>(bus.unit({1, 0, 1, 0}, true)), nullptr);
}

TEST(ScsiDescription, MalformedLinesAreRefused) {
    // In each case the faulty line is the last one, and the lines before it set up just what it
    // needs, such as the adapter or the unit a fault refers to. A new case should keep to that, or
    // an earlier line may be refused first and its message compared instead.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"scsi-adapter 1\n", "m.txt:1: SCSI adapters are numbered from 0 in order; this one would be 0"},
        {"scsi-adapter 0 buses=0\n", "an adapter has at least one bus"},
        {"scsi-adapter 0 buses=33\n", "bus count '33' is out of range"},
        {"scsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\"\n", "no SCSI adapter 0 declared before this line"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:1:0:0 disk \"A\" \"B\" \"C\"\n", "adapter 0 has no bus 1"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0 disk \"A\" \"B\" \"C\"\n", "bad SCSI address '0:0:0'"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:256:0 disk \"A\" \"B\" \"C\"\n", "SCSI address part '256' is out of range"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 scanner \"A\" \"B\" \"C\"\n", "unknown SCSI unit kind 'scanner' (disk, optical, cdrom, recorder, processor, tape, changer)"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 changer \"A\" \"B\" \"C\" storage=2 tapes=3\n", "more cartridges than storage slots"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 changer \"A\" \"B\" \"C\"\nscsi-fault 0:0:0:0 move=soon\n", "move=never"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 cdrom \"A\" \"B\" \"C\" disc=vinyl\n", "unknown disc 'vinyl' (none, data, audio"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 cdrom \"A\" \"B\" \"C\" disc=audio tracks=1\n", "an audio or mixed disc has 2 to 99 tracks"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 cdrom \"A\" \"B\" \"C\" disc=audio tracks=100\n", "track count"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 cdrom \"A\" \"B\" \"C\" label=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\n", "a volume label has 1 to 32 characters"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk A B C\n", "usage: scsi-unit"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\"\nscsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\"\n", "m.txt:3: SCSI unit 0:0:0:0 declared twice"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\" behind=array\n", "adapter 0 is no array controller"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\" block-size=1000\n", "a block size is a power of two from 256"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 processor \"A\" \"B\" \"C\" i2c=00\n", "I2C address 0 is no device"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk \"A\\x00\" \"B\" \"C\"\n", "cannot hold a zero byte"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\" colour=red\n", "unknown key 'colour'"},
        {"scsi-adapter 0\n"
         "scsi-fault 0:0:0:0 bad-block=1\n", "no SCSI unit 0:0:0:0 declared before this line"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\"\nscsi-fault 0:0:0:0 sense=28:3/11\n", "sense=<opcode>:<key>/<asc>/<ascq>"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\"\nscsi-fault 0:0:0:0 sense=28:13/11/00\n", "a sense key is 0 to F"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\"\nscsi-fault 0:0:0:0\n", "usage: scsi-fault"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\"\nscsi-fault 0:0:0:0 gate=open\n", "gate=refuse"},
        {"scsi-adapter 0\n"
         "scsi-unit 0:0:0:0 disk \"A\" \"B\" \"C\"\nscsi-fault 0:0:0:0 self-test=16\n", "self-test status"},
    };
    for (const auto& c : cases) {
        // Each text gets a description of its own. An adapter or unit left over from the case
        // before would upset the checks for a missing adapter, the numbering from 0 and a unit
        // declared twice.
        sim::Description d;
        std::string error;
        EXPECT_FALSE(sim::parse_description(c.text, "m.txt", &d, &error)) << c.text;
        // The expected text may stand anywhere in the message, so most cases leave out the file
        // name and line. Where a case includes them, as the unit declared twice does with m.txt:3,
        // the reported line is checked too.
        EXPECT_NE(error.find(c.expected), std::string::npos) << "text: " << c.text << "\ngot: " << error;
    }
}

}  // namespace
