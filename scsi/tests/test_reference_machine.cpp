// Discovery on the reference machine finds exactly the units it describes.
#include <tuple>

#include "scsi_test.h"

namespace {

// Equality is defaulted, so it compares all eight members, and one wrong revision text fails the
// whole list. The member order must match the brace initialisers below: address, type, then the
// three texts.
struct Found {
    int adapter, bus, target, lun, type;
    std::string vendor, product, revision;
    bool operator==(const Found&) const = default;
};

// Found by argument-dependent lookup, so it must stay in the namespace of Found. Googletest uses
// it to print a failed comparison as readable addresses instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Found& f) {
    return o << f.adapter << ":" << f.bus << ":" << f.target << ":" << f.lun << " type " << f.type << " \"" << f.vendor
             << "\" \"" << f.product << "\" \"" << f.revision << "\"";
}

class ReferenceMachine : public scsitest::ScsiTest {
protected:
    // A fatal assertion returns from SetUp, so a null machine is never installed, and googletest
    // then skips the test body.
    void SetUp() override {
        ScsiTest::SetUp();
        std::string error;
        auto m = plat::make_machine("sim:reference", &error);
        ASSERT_TRUE(m) << error;
        plat::install_machine(std::move(m));
    }
};

TEST_F(ReferenceMachine, DiscoveryFindsTheDescribedUnits) {
    std::vector<Found> found;
    const uint8_t adapters = static_cast<uint8_t>(GetNumberOfAdapters());
    ASSERT_EQ(adapters, 3);
    for (uint8_t a = 0; a < adapters; ++a) {
        const uint8_t buses = GetNumberOfBuses(a);
        EXPECT_EQ(buses, 1);
        for (uint8_t b = 0; b < buses; ++b)
            for (uint8_t t = 0; t < 16; ++t)
                for (uint8_t l = 0; l < 8; ++l) {
                    // A zeroed block for each address keeps one unit's texts from showing up at
                    // the next. The walk makes 3 × 1 × 16 × 8 = 384 probes.
                    DEVICE_DATA d{};
                    d.adapter = a;
                    d.bus = b;
                    d.target = t;
                    d.lun = l;
                    GetDriveInformation(&d);
                    if (d.peripheral_type != kScsiNoUnit)
                        found.push_back({a, b, t, l, d.peripheral_type, d.vendor, d.product, d.revision});
                }
    }
    // Vector equality is ordered, so rows must follow the nesting of the loops: adapter, bus,
    // target, then LUN. That puts 0:0:5:0 before 0:0:5:1, the same product answering as two types.
    const std::vector<Found> expected = {
        {0, 0, 0, 0, 0, "VASTEL", "VS9100 DISK", "1.04"},    {0, 0, 1, 0, 0, "VASTEL", "VS4500 DISK", "2.10"},
        {0, 0, 2, 0, 0, "ZEMU", "DRIVE EMULATOR", "0.90"},   {0, 0, 3, 0, 1, "VASTEL", "VS-DAT72", "1.20"},
        {0, 0, 4, 0, 5, "VASTEL", "VS-CD48", "1.10"},        {0, 0, 5, 0, 5, "VASTEL", "VS-PDCD650", "1.00"},
        {0, 0, 5, 1, 7, "VASTEL", "VS-PDCD650", "1.00"},     {0, 0, 6, 0, 8, "VASTEL", "VS-LIB8", "2.00"},
        {0, 0, 8, 0, 5, "VASTEL", "VS-CW52", "1.00"},
        {1, 0, 3, 0, 12, "VASTEL", "KORV", "4.10"},          {1, 0, 6, 0, 3, "VASTEL", "BACKPLANE 3", "1.00"},
        {2, 0, 0, 0, 0, "VASTEL", "LOGICAL VOLUME", "1.00"},
    };
    EXPECT_EQ(found, expected);

    char vendor[] = "ZEMU", product[] = "DRIVE EMULATOR";
    EXPECT_TRUE(IsEmulator(vendor, product));

    // The array controller and the two drives behind it.
    std::vector<std::string> behind;
    // The bus stays 0 from the initialiser. Four targets are asked but three answer, so target 3
    // must come back as no unit.
    for (uint8_t t = 0; t < 4; ++t) {
        DEVICE_DATA d{};
        d.adapter = 2;
        d.target = t;
        GetArrayDriveInformation(&d, 0);
        if (d.peripheral_type != kScsiNoUnit) behind.push_back(std::to_string(t) + " " + d.product);
    }
    EXPECT_EQ(behind, (std::vector<std::string>{"0 ARRAY CTRL", "1 VS9100 DISK", "2 VS9100 DISK"}));

    // Serial numbers and the claimed units' devices.
    char serial[16];
    EXPECT_EQ(GetDriveSerialNumber(0, 1, 0, serial, sizeof serial, 0), ZVX_SCSI_DONE);
    EXPECT_STREQ(serial, "VD45000002");
    // The names fit the discovery order with one counter for disks and one for CD units. Types 0,
    // 0, 0 give PhysicalDrive0 to 2, the two type 5 units CdRom0 and CdRom1, type 7 at 0:0:5:1
    // PhysicalDrive3, target 8 CdRom2, and the logical volume PhysicalDrive4. Types 1, 3, 8 and 12
    // add no name here.
    EXPECT_EQ(plat::storage_unit_names(),
              (std::vector<std::string>{"PhysicalDrive0", "PhysicalDrive1", "PhysicalDrive2", "CdRom0", "CdRom1",
                                        "PhysicalDrive3", "CdRom2", "PhysicalDrive4"}));
}

TEST_F(ReferenceMachine, TheBackplaneLightsItsThreeSlots) {
    VslSCSI backplane(1, 6, 0, 3);
    EXPECT_EQ(backplane.IsAnyLED(nullptr), 1);
    unsigned char page[8];
    int lit = 0;
    for (unsigned char i = 0; i < 3; ++i) {
        // The fatal check comes first so that page[2] is read only after a completed receive. Each
        // page adds at most 1, so a total of 3 needs bit 0 set in every slot's page.
        ASSERT_EQ(backplane.ReceivePage(i, page, sizeof page, nullptr), ZVX_SCSI_DONE);
        lit += page[2] & 1;
    }
    EXPECT_EQ(lit, 3);
    // It has three slots: no page past them.
    EXPECT_NE(backplane.ReceivePage(3, page, sizeof page, nullptr), ZVX_SCSI_DONE);
}

}  // namespace
