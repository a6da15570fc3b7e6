// The operations every unit object has: TEST UNIT READY, RECEIVE and SEND
// pages, the backplane's LED pages and I2C protocol, the INQUIRY strings.
#include "scsi_test.h"
#include "sim/scsi_backplane.h"

namespace {

using scsitest::Bytes;

const std::string kCommonMachine = scsitest::Machine(R"(
scsi-adapter 0
scsi-unit 0:0:0:0 disk "VASTEL" "VS9100 DISK" "1.04" "VD00000001" blocks=1000
scsi-unit 0:0:1:0 optical "VASTEL" "VS-PDCD650" "1.00" blocks=1000
scsi-unit 0:0:2:0 disk "VA\x01TEL" "ODD\x7F" "1.00" inquiry-length=20
scsi-unit 0:0:3:0 disk "VASTEL" "WAKING" "1.00"
scsi-fault 0:0:3:0 not-ready=2
scsi-unit 0:0:6:0 processor "VASTEL" "BACKPLANE 3" "1.00" slots=3 i2c=a0
scsi-unit 0:0:7:0 processor "VASTEL" "BACKPLANE 2" "1.00" slots=2
)");

class CommonCommands : public scsitest::ScsiTest {
protected:
    void SetUp() override {
        ScsiTest::SetUp();
        Use(kCommonMachine);
    }
    sim::BackplaneTarget* backplane(uint8_t t = 6) { return target<sim::BackplaneTarget>(0, 0, t, 0); }
};

TEST_F(CommonCommands, TestUnitReadyAndANotReadyUnit) {
    VslSCSI waking(0, 3, 0, 0);
    SENSE_AREA sense{};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(waking.TestUnitReady(&sense), ZVX_SCSI_ERROR);
        EXPECT_EQ(sense.sense_key, 0x02);
        EXPECT_EQ(sense.asc, 0x04);
        EXPECT_EQ(sense.ascq, 0x01);
    }
    EXPECT_EQ(waking.TestUnitReady(&sense), ZVX_SCSI_DONE);
    EXPECT_EQ(last_cdb(), (Bytes{0, 0, 0, 0, 0, 0}));
}

TEST_F(CommonCommands, PagesAskForAtMost255Bytes) {
    VslSCSI unit(0, 6, 0, 3);
    std::vector<unsigned char> buffer(300, 0xEE);
    SENSE_AREA sense{};
    EXPECT_EQ(unit.ReceivePage(2, buffer.data(), 300, &sense), ZVX_SCSI_DONE);
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().back().cdb, (Bytes{0x08, 0, 0, 2, 0xFF, 0}));
    EXPECT_EQ(sent().back().length, 300u);
    EXPECT_EQ(unit.ReceivePage(2, buffer.data(), 8, &sense), ZVX_SCSI_DONE);
    EXPECT_EQ(sent().back().cdb, (Bytes{0x08, 0, 0, 2, 8, 0}));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), (Bytes{2, 6, 1, 0, 0, 0, 0, 0}));

    unsigned char page[8] = {1, 6, 0, 0x11, 0x22, 0x33, 0, 0};
    EXPECT_EQ(unit.WritePage(1, page, 8, &sense), ZVX_SCSI_DONE);
    EXPECT_EQ(sent().back().cdb, (Bytes{0x0A, 0, 0, 1, 8, 0}));
    EXPECT_EQ(sent().back().data_out, Bytes(page, page + 8));

    // A null buffer: ASC 55h, bytes 3-6 cleared, nothing sent.
    bus().clear_sent();
    for (auto call : {&VslSCSI::ReceivePage, &VslSCSI::WritePage}) {
        sense = scsitest::Filled(0x77);
        EXPECT_EQ((unit.*call)(1, nullptr, 8, &sense), ZVX_SCSI_ERROR);
        EXPECT_EQ(Bytes(&sense.sense_key, &sense.sense_key + 7), (Bytes{0, 0x55, 0, 0, 0, 0, 0}));
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(CommonCommands, SetLedReadsUpToItsSlotAndWritesOnlyLitSlots) {
    VslSCSI unit(0, 6, 0, 3);
    // Slot 1: pages 0 and 1 read, page 1 written.
    EXPECT_EQ(unit.SetLED(1, 0x11, 0x22, 0x33, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(cdbs(), (std::vector<Bytes>{{0x08, 0, 0, 0, 8, 0}, {0x08, 0, 0, 1, 8, 0}, {0x0A, 0, 0, 1, 8, 0}}));
    EXPECT_EQ(sent().back().data_out, (Bytes{1, 6, 0, 0x11, 0x22, 0x33, 0, 0}));
    EXPECT_EQ(backplane()->leds(1), (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));

    // Slot 5 is not lit: read up to page 5, nothing written, status 0.
    bus().clear_sent();
    EXPECT_EQ(unit.SetLED(5, 1, 2, 3, nullptr), 0);
    EXPECT_EQ(sent().size(), 6u);

    // Every slot: seven pages read, the three lit ones written alike.
    bus().clear_sent();
    EXPECT_EQ(unit.SetLED(255, 7, 8, 9, nullptr), ZVX_SCSI_DONE);
    auto all = sent();
    ASSERT_EQ(all.size(), 10u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(all[i].cdb, (Bytes{0x08, 0, 0, uint8_t(i), 8, 0}));
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(all[7 + j].cdb, (Bytes{0x0A, 0, 0, uint8_t(j), 8, 0}));
        EXPECT_EQ(all[7 + j].data_out, (Bytes{uint8_t(j), 6, 0, 7, 8, 9, 0, 0}));
    }
}

TEST_F(CommonCommands, RestoreWritesBackWhatAnyObjectSaved) {
    VslSCSI first(0, 6, 0, 3);
    VslSCSI other(0, 6, 0, 3);
    ASSERT_EQ(first.SetLED(0, 5, 5, 5, nullptr), ZVX_SCSI_DONE);  // saves page 0 as it was: 0, 0, 0
    ASSERT_EQ(first.SetLED(2, 9, 9, 9, nullptr), ZVX_SCSI_DONE);  // saves pages 0-2; page 0 now holds 5, 5, 5
    bus().clear_sent();
    EXPECT_EQ(other.RestoreLED(255, nullptr), ZVX_SCSI_DONE);
    auto all = sent();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].data_out, (Bytes{0, 6, 1, 5, 5, 5, 0, 0}));
    EXPECT_EQ(all[2].data_out, (Bytes{2, 6, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(backplane()->leds(2), (std::array<uint8_t, 3>{0, 0, 0}));
    // One slot only, and a slot past the saved ones sends nothing.
    bus().clear_sent();
    EXPECT_EQ(other.RestoreLED(1, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(cdbs(), (std::vector<Bytes>{{0x0A, 0, 0, 1, 8, 0}}));
    bus().clear_sent();
    EXPECT_EQ(other.RestoreLED(4, nullptr), 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(CommonCommands, IsAnyLedFindsALitSlot) {
    VslSCSI lit(0, 6, 0, 3);
    EXPECT_EQ(lit.IsAnyLED(nullptr), 1);
    EXPECT_EQ(sent().size(), 1u) << "the first lit page ends the search";
    VslSCSI disk(0, 0, 0, 0);
    bus().clear_sent();
    EXPECT_EQ(disk.IsAnyLED(nullptr), 0);
    EXPECT_EQ(sent().size(), 7u);
}

TEST_F(CommonCommands, I2cReadsInChunksOfFour) {
    VslSCSI unit(0, 6, 0, 3);
    unsigned char image[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0, 0};
    // start 0, count 2: indexes 0 and 1 get 0, then 2 and 3 get data[0] and data[1].
    EXPECT_EQ(unit.WriteI2C(0xA0, image, 2, 0), ZVX_SCSI_DONE);
    auto all = sent();
    ASSERT_EQ(all.size(), 4u);
    const Bytes expected[4] = {{0x90, 3, 0xA0, 0, 0}, {0x90, 3, 0xA0, 1, 0}, {0x90, 3, 0xA0, 2, 0xA1},
                               {0x90, 3, 0xA0, 3, 0xA2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all[i].cdb, (Bytes{0x0A, 0, 0, 0x90, 5, 0}));
        EXPECT_EQ(all[i].data_out, expected[i]);
    }
    std::vector<uint8_t> eeprom = backplane()->eeprom(0xA0);
    EXPECT_EQ(Bytes(eeprom.begin(), eeprom.begin() + 5), (Bytes{0, 0, 0xA1, 0xA2, 0xFF}));

    // Reading five bytes: a chunk of four, then one.
    bus().clear_sent();
    unsigned char got[8] = {};
    EXPECT_EQ(unit.ReadI2C(0xA0, got, 5), ZVX_SCSI_DONE);
    EXPECT_EQ(Bytes(got, got + 5), (Bytes{0, 0, 0xA1, 0xA2, 0xFF}));
    all = sent();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].data_out, (Bytes{0x90, 4, 0xA0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(all[1].cdb, (Bytes{0x08, 0, 0, 0x90, 8, 0}));
    EXPECT_EQ(all[2].data_out, (Bytes{0x90, 1, 0xA0, 4, 0, 0, 0, 0}));

    // Null buffers and device address 0 send nothing; a count of 0 reads nothing.
    bus().clear_sent();
    EXPECT_EQ(unit.ReadI2C(0xA0, nullptr, 4), ZVX_SCSI_ERROR);
    EXPECT_EQ(unit.ReadI2C(0, got, 4), ZVX_SCSI_ERROR);
    EXPECT_EQ(unit.WriteI2C(0xA0, nullptr, 1, 0), ZVX_SCSI_ERROR);
    EXPECT_EQ(unit.WriteI2C(0, image, 1, 0), ZVX_SCSI_ERROR);
    EXPECT_EQ(unit.ReadI2C(0xA0, got, 0), 0);
    EXPECT_TRUE(sent().empty());

    // A device that is not there answers CHECK CONDITION: the read stops
    // at that chunk with its status.
    EXPECT_EQ(unit.ReadI2C(0xA2, got, 8), ZVX_SCSI_ERROR);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(CommonCommands, AnImageWriteZeroesItsFirstTwoIndexesAndShiftsTheData) {
    // Writing one byte of an image at offset 5: indexes 5 and 6 get 0 and
    // index 7 gets image[5], so two bytes beyond the one byte change.
    VslSCSI unit(0, 6, 0, 3);
    unsigned char image[256];
    std::memset(image, 0xEE, sizeof image);
    image[5] = 0x5A;
    EXPECT_EQ(unit.WriteI2C(0xA0, image, 1, 5), ZVX_SCSI_DONE);
    const std::vector<uint8_t> nvram = backplane()->eeprom(0xA0);
    EXPECT_EQ(Bytes(nvram.begin() + 4, nvram.begin() + 9), (Bytes{0xFF, 0x00, 0x00, 0x5A, 0xFF}));
}

TEST_F(CommonCommands, I2cWritesWaitBetweenBytes) {
    VslSCSI unit(0, 6, 0, 3);
    unsigned char image[256] = {};
    image[10] = 0x5A;
    const uint64_t before = plat::tick_count64();
    EXPECT_EQ(unit.WriteI2C(0xA0, image, 1, 8), ZVX_SCSI_DONE);  // indexes 8, 9, then 10 = image[8]
    EXPECT_EQ(plat::tick_count64() - before, 300u);
    EXPECT_EQ(sent().back().data_out, (Bytes{0x90, 3, 0xA0, 10, image[8]}));
}

TEST_F(CommonCommands, InquiryStrings) {
    VslSCSI disk(0, 0, 0, 0);
    EXPECT_STREQ(disk.GetVendorString(), "VASTEL  ");
    EXPECT_STREQ(disk.GetModelString(), "VS9100 DISK     ");
    EXPECT_STREQ(disk.GetFirmwareString(), "1.04");
    EXPECT_EQ(last_cdb(), (Bytes{0x12, 0, 0, 0, 0xFF, 0}));
    unsigned char version = 9, bit = 9;
    EXPECT_EQ(disk.GetANSIVersion(&version), ZVX_SCSI_DONE);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(disk.GetRemovableMediaBit(&bit), ZVX_SCSI_DONE);
    EXPECT_EQ(bit, 0);
    VslSCSI removable(0, 1, 0, 7);
    EXPECT_EQ(removable.GetRemovableMediaBit(&bit), ZVX_SCSI_DONE);
    EXPECT_EQ(bit, 0x80) << "the bit as INQUIRY has it, not 1";

    // Non-printable bytes become '?'; a short INQUIRY leaves the fields it
    // did not reach empty.
    VslSCSI odd(0, 2, 0, 0);
    EXPECT_STREQ(odd.GetVendorString(), "VA?TEL  ");
    EXPECT_STREQ(odd.GetModelString(), "ODD?");
    EXPECT_STREQ(odd.GetFirmwareString(), "");

    // Nothing answers: empty texts, 0 for the values; null outputs send nothing.
    VslSCSI none(0, 9, 0, 0);
    EXPECT_STREQ(none.GetVendorString(), "");
    EXPECT_EQ(none.GetANSIVersion(&version), ZVX_SCSI_DEVICE_CONTROL_FAILED);
    EXPECT_EQ(version, 0);
    bus().clear_sent();
    EXPECT_EQ(disk.GetANSIVersion(nullptr), ZVX_SCSI_ERROR);
    EXPECT_EQ(disk.GetRemovableMediaBit(nullptr), ZVX_SCSI_ERROR);
    EXPECT_TRUE(sent().empty());
}

}  // namespace
