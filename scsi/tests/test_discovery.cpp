// Bus discovery: adapters and buses, the unit record table and its read
// flags, the drives behind an array controller, the identity queries, the
// emulator table and the counters.
//
// The record table lives as long as the process, so each test enumerates
// buses of its own (distinct adapters or buses of one machine).
#include "scsi_test.h"

namespace {

using scsitest::Bytes;

// An adapter with 18 units on each of two buses: as many as one answer of
// the port's inquiry data holds (2,048 bytes) and more.
std::string ManyUnits(int adapter) {
    // The product text encodes the address as adapter * 1000 + bus * 100 + target. Adapter 5, bus
    // 1, target 17 becomes "UNIT 5117", so a record taken from the wrong place shows in the text.
    const std::string a = std::to_string(adapter);
    std::string s = "scsi-adapter " + a + " buses=2\n";
    for (int bus = 0; bus < 2; ++bus)
        for (int t = 0; t < 18; ++t)
            s += "scsi-unit " + a + ":" + std::to_string(bus) + ":" + std::to_string(t) + ":0 disk \"VASTEL\" \"UNIT " +
                 std::to_string(adapter * 1000 + bus * 100 + t) + "\" \"1.00\" claimed=no\n";
    return s;
}

// The adapters are divided among the tests because records outlive a test. Adapter 0 holds the odd
// units, 1 has a bus numbered above 7, 2 and 5 supply 72 units to overfill the table, 3 is the
// array controller, and 4 is left to the administrator test. A test that needs a bus nobody has
// read yet must get an address of its own here.
const std::string kDiscoveryMachine = scsitest::Machine(R"(
scsi-adapter 0
scsi-unit 0:0:0:0 disk "VASTEL  " "VS9100 DISK" "1.04" "SN12345678901234" blocks=1000
scsi-unit 0:0:1:0 disk "ZEMU" "DRIVE EMULATOR" "0.90" "AB  "
scsi-unit 0:0:2:0 disk "VASTEL" "NO UNIT HERE" "1.00" type=0x7F
scsi-unit 0:0:3:0 disk "VASTEL" "EMPTY" "1.00" inquiry-length=0
scsi-unit 0:0:4:0 disk "VASTEL" "SHORT" "1.00" inquiry-length=10
scsi-unit 0:0:5:0 optical "VASTEL" "VS-PDCD650" "1.00"
scsi-unit 0:0:5:1 cdrom "VASTEL" "VS-PDCD650" "1.00"
scsi-adapter 1 buses=10
scsi-unit 1:0:1:0 disk "VASTEL" "BUS ZERO" "1.00"
scsi-unit 1:9:1:0 disk "VASTEL" "BUS NINE" "1.00"
scsi-unit 1:9:2:0 disk "VASTEL" "ONLY ON NINE" "1.00"
)" + ManyUnits(2) + R"(
scsi-adapter 3 buses=2 array=yes
scsi-unit 3:0:0:0 disk "VASTEL" "LOGICAL VOLUME" "1.00"
scsi-unit 3:0:1:0 disk "VASTEL" "VS9100 DISK" "1.04" "PD1" behind=array
scsi-unit 3:1:4:0 disk "VASTEL" "VS4500 DISK" "2.10" "PD2" behind=array
scsi-adapter 4
scsi-unit 4:0:0:0 disk "VASTEL" "VS9100 DISK" "1.04"
)" + ManyUnits(5));

// The structure is both question and answer: the address goes in and the unit's data comes back in
// the same object. It is filled with 'x' first, so a field the query does not write shows up as
// junk instead of a plausible zero. The fill has to precede the address.
DEVICE_DATA Ask(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun) {
    DEVICE_DATA d;
    std::memset(&d, 'x', sizeof d);
    d.adapter = adapter;
    d.bus = bus;
    d.target = target;
    d.lun = lun;
    GetDriveInformation(&d);
    return d;
}

// Same pattern as Ask, with the lun fixed at 0. A nonzero reset makes the query fetch the
// controller's list of drives again instead of using the one it holds.
DEVICE_DATA AskArray(uint8_t adapter, uint8_t bus, uint8_t target, int reset = 0) {
    DEVICE_DATA d;
    std::memset(&d, 'x', sizeof d);
    d.adapter = adapter;
    d.bus = bus;
    d.target = target;
    d.lun = 0;
    GetArrayDriveInformation(&d, reset);
    return d;
}

class Discovery : public scsitest::ScsiTest {
protected:
    void SetUp() override {
        ScsiTest::SetUp();
        // Replaces the simulated hardware only; records that earlier tests put in the table
        // remain.
        Use(kDiscoveryMachine);
    }
};

TEST_F(Discovery, AdaptersAndBuses) {
    // Adapters 0 to 5 are described, which makes 6.
    EXPECT_EQ(GetNumberOfAdapters(), 6u);
    EXPECT_EQ(GetNumberOfBuses(1), 10);
    // Adapters 8 and 200 do not exist either, yet they answer 1 and not 255. The unknown value
    // appears below for adapter 7.
    EXPECT_EQ(GetNumberOfBuses(8), 1);
    EXPECT_EQ(GetNumberOfBuses(200), 1);
    // An NT adapter whose port does not open stays unknown and is asked again.
    EXPECT_EQ(GetNumberOfBuses(7), 255);
    std::string eight;
    for (int a = 0; a < 8; ++a) eight += "scsi-adapter " + std::to_string(a) + (a == 7 ? " buses=3\n" : "\n");
    Use(scsitest::Machine(eight));
    // Adapter 7 exists now. The 255 it gave above was not kept, so the same query finds 3 buses.
    EXPECT_EQ(GetNumberOfAdapters(), 8u);
    EXPECT_EQ(GetNumberOfBuses(7), 3);
}

TEST_F(Discovery, TheFirstCallOfABusFillsTheTableForTheRest) {
    // This call reads the whole bus; the other Ask calls on bus 0 of adapter 0 are lookups in the
    // table.
    DEVICE_DATA d = Ask(0, 0, 0, 0);
    EXPECT_EQ(d.peripheral_type, 0);
    EXPECT_EQ(d.removable, 0);
    EXPECT_STREQ(d.vendor, "VASTEL");
    EXPECT_STREQ(d.product, "VS9100 DISK");
    EXPECT_STREQ(d.revision, "1.04");
    EXPECT_EQ(d.array_drive, 0);
    EXPECT_EQ(d.adapter, 0);
    EXPECT_EQ(d.bus, 0);
    EXPECT_EQ(d.target, 0);
    EXPECT_EQ(d.lun, 0);
    // Ask put 'x' here, so the zero shows that the query wrote up to index 63, well past the end
    // of the short text.
    EXPECT_EQ(d.vendor[63], '\0');

    DEVICE_DATA pd = Ask(0, 0, 5, 0);
    EXPECT_EQ(pd.peripheral_type, 7);
    EXPECT_EQ(pd.removable, 1);
    // Luns of one target are separate units: 0:0:5:0 is optical (type 7) and 0:0:5:1 is a CD-ROM
    // (type 5).
    EXPECT_EQ(Ask(0, 0, 5, 1).peripheral_type, 5);
    // Qualifier "no unit at this lun", an empty INQUIRY, a short one.
    EXPECT_EQ(Ask(0, 0, 2, 0).peripheral_type, kScsiNoUnit);
    EXPECT_EQ(Ask(0, 0, 3, 0).peripheral_type, kScsiNoUnit);
    DEVICE_DATA short_one = Ask(0, 0, 4, 0);
    EXPECT_EQ(short_one.peripheral_type, 0);
    // INQUIRY data holds the vendor from byte 8 and the product from byte 16. Ten bytes therefore
    // carry two letters of the vendor and nothing of the product.
    EXPECT_STREQ(short_one.vendor, "VA");
    EXPECT_STREQ(short_one.product, "");
    DEVICE_DATA none = Ask(0, 0, 9, 0);
    EXPECT_EQ(none.peripheral_type, kScsiNoUnit);
    EXPECT_STREQ(none.vendor, "");

    // The bus was read: later answers come from the table, even when the
    // units change.
    Use(scsitest::Machine(R"(
scsi-adapter 0
scsi-unit 0:0:0:0 disk "OTHER" "CHANGED" "9.99"
scsi-unit 0:0:9:0 disk "VASTEL" "NEW UNIT" "1.00"
)"));
    EXPECT_STREQ(Ask(0, 0, 0, 0).product, "VS9100 DISK");
    // Target 9 was empty when the bus was read, so a unit that appears there later stays unseen.
    EXPECT_EQ(Ask(0, 0, 9, 0).peripheral_type, kScsiNoUnit);
}

TEST_F(Discovery, BusesFromEightOnAreNeverCached) {
    EXPECT_STREQ(Ask(1, 9, 1, 0).product, "BUS NINE");
    // This has to run before the machine is replaced: it makes sure bus 0 is in the table, which
    // the last check depends on.
    EXPECT_STREQ(Ask(1, 0, 1, 0).product, "BUS ZERO");
    Use(scsitest::Machine(R"(
scsi-adapter 0
scsi-adapter 1 buses=10
scsi-unit 1:0:1:0 disk "VASTEL" "BUS ZERO AGAIN" "1.00"
scsi-unit 1:9:1:0 disk "VASTEL" "BUS NINE AGAIN" "1.00"
)"));
    // Bus 9 is asked again and shows the new product, while bus 0 still gives the old one from the
    // table.
    EXPECT_STREQ(Ask(1, 9, 1, 0).product, "BUS NINE AGAIN");
    EXPECT_STREQ(Ask(1, 0, 1, 0).product, "BUS ZERO");
}

// Each bus adds 18 records, so the four buses end at records 18, 36, 54 and 72, plus whatever
// earlier tests left. The order of the calls decides which units fall past the limit.
TEST_F(Discovery, OnlySixtyThreeRecordsStayFindable) {
    // 72 units in four buses; this process's other tests hold a few records.
    EXPECT_STREQ(Ask(2, 0, 0, 0).product, "UNIT 2000");
    EXPECT_STREQ(Ask(2, 1, 0, 0).product, "UNIT 2100");
    EXPECT_STREQ(Ask(5, 0, 0, 0).product, "UNIT 5000");
    // The call that enumerates a bus still gets its own unit, wherever it lands.
    EXPECT_STREQ(Ask(5, 1, 17, 0).product, "UNIT 5117");
    EXPECT_STREQ(Ask(2, 0, 0, 0).product, "UNIT 2000");
    // This unit is at most the 36th record of this test, which leaves room for 27 records from
    // other tests before it would pass the 63rd.
    EXPECT_STREQ(Ask(2, 1, 17, 0).product, "UNIT 2117");
    // The same address answered two lines of checks earlier, because that call was the one reading
    // the bus. Now the bus counts as read, only the table is searched, and record 72 or later is
    // out of reach.
    EXPECT_EQ(Ask(5, 1, 17, 0).peripheral_type, kScsiNoUnit) << "past the 63rd record, not findable";
}

TEST_F(Discovery, ANonAdministratorSeesNoRevision) {
    plat::set_administrator_for_test(false);
    // No other test in this file asks about adapter 4, so this call is the first to read its bus.
    DEVICE_DATA d = Ask(4, 0, 0, 0);
    EXPECT_STREQ(d.product, "VS9100 DISK");
    EXPECT_STREQ(d.revision, "unknown");
}

TEST_F(Discovery, DriveTypes) {
    // The three numbers are adapter, target and lun; there is no bus argument.
    EXPECT_EQ(GetDriveTypeA(0, 0, 0), 0);
    EXPECT_EQ(GetDriveTypeA(0, 5, 0), 7);
    EXPECT_EQ(GetDriveTypeA(0, 5, 1), 5);
    EXPECT_EQ(GetDriveTypeA(0, 8, 0), kScsiNoUnit);
    EXPECT_EQ(GetDriveTypeA(6, 0, 0), kScsiNoUnit);
    EXPECT_EQ(GetDriveTypeA(1, 1, 0), 0);
    // Target 2 of adapter 1 exists on bus 9 only, so it must not be found.
    EXPECT_EQ(GetDriveTypeA(1, 2, 0), kScsiNoUnit) << "bus 0 only";
    // The whole adapter at once gives what each address gives alone.
    for (uint8_t a : {0, 1, 6}) {
        // One row for each of 16 targets, one column for each of 8 luns. Adapter 6 does not exist,
        // so the loop also covers an adapter where nothing can be found.
        uint8_t types[16][8];
        GetDriveTypes(a, types);
        for (uint8_t t = 0; t < 16; ++t)
            for (uint8_t l = 0; l < 8; ++l)
                EXPECT_EQ(types[t][l], GetDriveTypeA(a, t, l)) << int(a) << ":" << int(t) << ":" << int(l);
    }
}

TEST_F(Discovery, IdentityQueries) {
    char text[64];
    EXPECT_EQ(GetDriveDescription(0, 0, 0, 0, text, sizeof text), ZVX_SCSI_DONE);
    EXPECT_STREQ(text, "VASTEL VS9100 DISK");
    // Two overloads differ only in the number of address arguments. With four they are adapter,
    // bus, target, lun; with three the bus is left out, so 0, 1, 0 here means target 1, not bus 1.
    EXPECT_EQ(GetDriveDescription(0, 1, 0, text, sizeof text), ZVX_SCSI_DONE);
    EXPECT_STREQ(text, "ZEMU DRIVE EMULATOR");
    EXPECT_EQ(GetFirmwareRevision(0, 0, 0, 0, text, sizeof text), ZVX_SCSI_DONE);
    EXPECT_STREQ(text, "1.04");
    EXPECT_EQ(GetDriveSerialNumber(0, 0, 0, text, sizeof text, 0), ZVX_SCSI_DONE);
    // The unit's serial number has 16 characters, "SN12345678901234"; the last four are dropped
    // whatever the buffer size.
    EXPECT_STREQ(text, "SN1234567890") << "twelve characters";
    EXPECT_EQ(GetDriveSerialNumber(0, 1, 0, text, sizeof text, 0), ZVX_SCSI_DONE);
    EXPECT_STREQ(text, "AB");
    // An INQUIRY with the vital product data bit set and page 0x80, the unit serial number page,
    // so the serial does not come from the standard INQUIRY data.
    EXPECT_EQ(last_cdb(), (Bytes{0x12, 0x01, 0x80, 0, 0xFF, 0}));
    EXPECT_EQ(sent().back().timeout_seconds, 1000u);

    // Nothing there: 4, and "Not Available" where the Part says so.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(GetDriveDescription(0, 0, 8, 0, text, sizeof text), ZVX_SCSI_ERROR);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(GetFirmwareRevision(0, 8, 0, text, sizeof text), ZVX_SCSI_ERROR);
    EXPECT_STREQ(text, "Not Available");
    EXPECT_EQ(GetDriveSerialNumber(7, 0, 0, text, sizeof text, 0), ZVX_SCSI_ERROR);
    EXPECT_STREQ(text, "Not Available");
    // Short buffers are cut, never overrun.
    char small[6];
    std::memset(small, 'x', sizeof small);
    // The array has six bytes but the call is told five. Four characters and the terminator fit,
    // and the untouched 'x' at index 5 shows that nothing was written beyond them.
    EXPECT_EQ(GetDriveSerialNumber(7, 0, 0, small, 5, 0), ZVX_SCSI_ERROR);
    EXPECT_STREQ(small, "Not ");
    EXPECT_EQ(small[5], 'x');
    // A null buffer of size 0 is accepted, and the result still tells whether the unit answered.
    EXPECT_EQ(GetDriveDescription(0, 0, 0, 0, nullptr, 0), ZVX_SCSI_DONE);
}

TEST_F(Discovery, DrivesBehindAnArrayController) {
    // In this query bus 0, target 0 means the controller itself, not the logical volume that the
    // machine lists at 3:0:0:0.
    const DEVICE_DATA controller = AskArray(3, 0, 0);
    EXPECT_EQ(controller.array_drive, 1);
    EXPECT_EQ(controller.peripheral_type, 0x0C);
    EXPECT_STREQ(controller.product, "ARRAY CTRL");
    EXPECT_EQ(Bytes(controller.ciss_address, controller.ciss_address + 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 0xC0}));

    const DEVICE_DATA first = AskArray(3, 0, 1);
    EXPECT_EQ(first.peripheral_type, 0);
    EXPECT_STREQ(first.product, "VS9100 DISK");
    EXPECT_STREQ(first.revision, "1.04");
    // The expected address comes from the simulator's own mapping of bus and target, so the test
    // does not repeat the encoding.
    const auto address = sim::ScsiBus::drive_address(0, 1);
    EXPECT_EQ(Bytes(first.ciss_address, first.ciss_address + 8), Bytes(address.begin(), address.end()));
    EXPECT_STREQ(AskArray(3, 1, 4).product, "VS4500 DISK");
    const DEVICE_DATA missing = AskArray(3, 0, 7);
    EXPECT_EQ(missing.peripheral_type, kScsiNoUnit);
    // The array flag is set even when no drive is found, so only the peripheral type tells whether
    // one is there.
    EXPECT_EQ(missing.array_drive, 1);

    // REPORT PHYSICAL LUNS went to the controller once, until a reset.
    auto report_luns = [this] {
        // Counts over everything sent since the test began, which is why the expected totals below
        // are cumulative. Each match is also checked for its full command block and for the
        // controller's address.
        int n = 0;
        for (const auto& s : sent())
            if (!s.cdb.empty() && s.cdb[0] == 0xC3) {
                EXPECT_EQ(s.cdb, (Bytes{0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0}));
                EXPECT_EQ(s.ciss_address, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 0xC0}));
                ++n;
            }
        return n;
    };
    // Four queries to adapter 3, one of them for a missing drive, cost a single command.
    EXPECT_EQ(report_luns(), 1);
    AskArray(3, 0, 1, 1);
    EXPECT_EQ(report_luns(), 2);

    // Not an array port, or no adapter: nothing found.
    EXPECT_EQ(AskArray(0, 0, 1).peripheral_type, kScsiNoUnit);
    EXPECT_EQ(AskArray(9, 0, 1).peripheral_type, kScsiNoUnit);
    // A null pointer leaves no result to compare; the test passes if both calls return.
    GetArrayDriveInformation(nullptr, 0);
    GetDriveInformation(nullptr);
}

TEST_F(Discovery, EmulatorsAndCounters) {
    // Arrays and not literals, so that they can be passed as plain char pointers.
    char zemu[] = "zEmU", product[] = "DRIVE", vastel[] = "VASTEL", xemul[] = "XEMULATOR", empty[] = "";
    // The comparison ignores case, and as the next check shows, an empty product does not prevent
    // a match on the vendor.
    EXPECT_TRUE(IsEmulator(zemu, product));
    EXPECT_TRUE(IsEmulator(xemul, empty));
    EXPECT_FALSE(IsEmulator(vastel, product));
    EXPECT_FALSE(IsEmulator(nullptr, nullptr));

    // The counters belong to the process and may already have been raised, so the test compares
    // differences and not absolute values.
    const uint32_t drives = GetNumberOfScsiDrives(), emulators = GetNumberOfEmulators(),
                   backplanes = GetNumberOfBackplanes();
    IncrementScsiDrives();
    IncrementScsiDrives();
    IncrementEmulators();
    IncrementBackplanes();
    EXPECT_EQ(GetNumberOfScsiDrives(), drives + 2);
    EXPECT_EQ(GetNumberOfEmulators(), emulators + 1);
    EXPECT_EQ(GetNumberOfBackplanes(), backplanes + 1);
}

// On the 9x family every query is one ASPI command; nothing is cached.
class DiscoveryOn9x : public Discovery {
protected:
    void SetUp() override {
        Discovery::SetUp();
        // The switch comes after the base setup, so the machine is in place before the first query
        // runs as Windows 98.
        plat::set_os_profile(plat::OsProfile::Win98);
    }
    // As a member it is set before SetUp runs and stays for the whole test, so the ASPI module can
    // be found at the first query.
    vsltest::ScopedEnv modules_{"VSLDIAG_MODULE_PATH", VSL_WNASPI32_DIR};
};

TEST_F(DiscoveryOn9x, QueriesGoThroughAspi) {
    // The low byte is the adapter count, 6; the high byte is the status 1. A caller that wants the
    // number alone has to mask it.
    EXPECT_EQ(GetNumberOfAdapters(), 0x0106u) << "ASPI's status in the second byte";
    EXPECT_EQ(GetNumberOfBuses(0), 1);
    // Bus 5 of adapter 1: no test of the NT family reads it into the table.
    EXPECT_STREQ(Ask(1, 5, 1, 0).product, "BUS ZERO") << "ASPI addresses no bus";
    EXPECT_STREQ(Ask(1, 5, 1, 0).revision, "1.00");
    EXPECT_EQ(Ask(1, 5, 3, 0).peripheral_type, kScsiNoUnit);
    EXPECT_EQ(GetDriveTypeA(0, 5, 0), 7);
    uint8_t types[16][8];
    GetDriveTypes(0, types);
    EXPECT_EQ(types[5][0], 7);
    EXPECT_EQ(types[5][1], GetDriveTypeA(0, 5, 1));
    char text[32];
    EXPECT_EQ(GetDriveDescription(0, 0, 0, text, sizeof text), ZVX_SCSI_DONE);
    EXPECT_STREQ(text, "VASTEL VS9100 DISK");
    Use(scsitest::Machine("scsi-adapter 0\nscsi-adapter 1\nscsi-unit 1:0:1:0 disk \"VASTEL\" \"REPLACED\" \"1.00\"\n"));
    // The same address as above gives the new product at once, where the NT path would answer from
    // the table.
    EXPECT_STREQ(Ask(1, 5, 1, 0).product, "REPLACED");
}

TEST_F(DiscoveryOn9x, WithoutAspiNothingIsFound) {
    // Overrides the fixture's module path for this test only; the inner object is destroyed first,
    // so the two settings unwind in order.
    vsltest::ScopedEnv none("VSLDIAG_MODULE_PATH", dir());
    // Without the module the status byte is zero as well, not just the count.
    EXPECT_EQ(GetNumberOfAdapters(), 0u);
    EXPECT_EQ(Ask(1, 5, 1, 0).peripheral_type, kScsiNoUnit);
    char text[32];
    EXPECT_EQ(GetFirmwareRevision(0, 0, 0, text, sizeof text), ZVX_SCSI_ERROR);
    EXPECT_STREQ(text, "Not Available");
}

}  // namespace

namespace {

// Derives from ScsiTest directly because the test describes a small machine of its own.
class TapeControllerProbe : public scsitest::ScsiTest {};

TEST_F(TapeControllerProbe, OnlyTheControllerAnswersWithItsSignatureAndOnlyOnNt) {
    Use(scsitest::Machine("scsi-adapter 0\n"
                          "scsi-unit 0:0:2:0 disk \"VASTEL\" \"VS-FC TAPE\" \"2.10\" type=0x01 tape-controller=yes\n"
                          "scsi-unit 0:0:3:0 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\"\n"));
    EXPECT_TRUE(IsKORVAttached(0, 2, 0));
    // A READ BUFFER in vendor mode 1 for buffer 0x0A. The letters V, T, L occupy the three bytes
    // of the buffer offset, and the next three ask for 0x24, that is 36, bytes.
    const scsitest::Bytes probe = {0x3C, 0x01, 0x0A, 'V', 'T', 'L', 0x00, 0x00, 0x24, 0x00};
    EXPECT_EQ(last_cdb(), probe);
    // The form with a bus number: adapter 0, bus 0, target 2, lun 0, the same unit as above.
    EXPECT_TRUE(IsKORVAttached(0, 0, 2, 0));
    EXPECT_FALSE(IsKORVAttached(0, 3, 0));  // a disk refuses the vendor READ BUFFER
    EXPECT_FALSE(IsKORVAttached(0, 9, 0));  // nobody there
    plat::set_os_profile(plat::OsProfile::Win98);
    // Drops the commands sent under NT, so that the empty list below speaks for the 9x call alone.
    bus().clear_sent();
    EXPECT_FALSE(IsKORVAttached(0, 2, 0));
    EXPECT_TRUE(cdbs().empty()) << "the 9x family asks nothing";
}

}  // namespace
