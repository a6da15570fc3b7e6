// The tape drive, medium changer and tape controller classes: their command
// blocks and time-outs, the controller's signature check, and the tape and
// changer models answering them.
#include "scsi_test.h"
#include "sim/scsi_tape.h"

namespace {

using scsitest::Bytes;

// Units are addressed as adapter:bus:target:lun. The changer's drive-ids value repeats the serial
// number of the tape at target 3, and the changer test expects that text in the drive's element
// descriptor, so the two must change together.
const std::string kTapeMachine = scsitest::Machine(R"(
scsi-adapter 0
scsi-unit 0:0:3:0 tape "VASTEL" "VS-DAT72" "1.20" "TD00000031"
scsi-unit 0:0:4:0 tape "VASTEL" "KORV" "4.10" "KV00000041" tape-controller=yes attached=0,2
scsi-unit 0:0:5:0 tape "VASTEL" "VS-DAT72" "1.20" "TD00000051"
scsi-unit 0:0:6:0 changer "VASTEL" "VS-LIB8" "2.00" "CH00000061" storage=8 ports=1 tapes=2 drive-ids=TD00000031
)");

class TapeClasses : public scsitest::ScsiTest {
protected:
    // Runs before each test, which matters because the tests change the machine: two of them move
    // the cartridge at 1000h into the drive at 0100h, and both expect success.
    void SetUp() override {
        ScsiTest::SetUp();
        Use(kTapeMachine);
    }
};

TEST_F(TapeClasses, EveryOperationSendsItsCommandBlock) {
    VslTapeDrive tape(0, 3, 0, 1);
    VslMediaChanger changer(0, 6, 0, 8);
    static unsigned char b[1024];
    // The operations are stored as lambdas and run later, in the loop, one at a time. They hold
    // tape and changer by reference, while the static buffer needs no capture.
    struct Case {
        std::function<int()> op;
        Bytes cdb;
        uint32_t timeout;
    };
    // The order of the rows matters, since the tape keeps its state between them. Load follows
    // Unload so that later rows have a medium, and Rewind stands between the write and the read so
    // that the read finds the block just written. Numbers go out high byte first: a length of 1024
    // becomes 0, 4, 0 in bytes 7 to 9 of the element status command, whose byte 1 is 10h for the
    // tag request plus element type 2.
    const Case cases[] = {
        {[&] { return tape.Rewind(nullptr); }, {0x01, 0, 0, 0, 0, 0}, 300},
        {[&] { return tape.Load(nullptr); }, {0x1B, 0, 0, 0, 1, 0}, 300},
        {[&] { return tape.Unload(nullptr); }, {0x1B, 0, 0, 0, 0, 0}, 300},
        {[&] { return tape.Load(nullptr); }, {0x1B, 0, 0, 0, 1, 0}, 300},
        // No partition change: byte 1 stays 0 and the partition byte is still sent.
        {[&] { return tape.Locate(0x01020304, false, 7, nullptr); }, {0x2B, 0, 0, 1, 2, 3, 4, 0, 7, 0}, 300},
        {[&] { return tape.Locate(0, true, 1, nullptr); }, {0x2B, 2, 0, 0, 0, 0, 0, 0, 1, 0}, 300},
        {[&] { return tape.WriteFixedBlocks(b, 512, 1, nullptr); }, {0x0A, 1, 0, 0, 1, 0}, 30},
        {[&] { return tape.Rewind(nullptr); }, {0x01, 0, 0, 0, 0, 0}, 300},
        {[&] { return tape.ReadFixedBlocks(b, 512, 1, nullptr); }, {0x08, 1, 0, 0, 1, 0}, 30},
        {[&] { return tape.GetCompressionPage(b, 255, nullptr); }, {0x5A, 8, 0x0F, 0, 0, 0, 0, 0, 255, 0}, 30},
        {[&] { return tape.WriteBuffer(b, 16, 2, 0x10, 0, nullptr); }, {0x3B, 2, 0, 0, 0, 0x10, 0, 0, 16, 0}, 30},
        {[&] { return tape.ReadBuffer(b, 4, 3, 0, 0, nullptr); }, {0x3C, 3, 0, 0, 0, 0, 0, 0, 4, 0}, 30},
        {[&] { return changer.InitElementStatus(nullptr); }, {0x07, 0, 0, 0, 0, 0}, 600},
        {[&] { return changer.ReadElementStatus(b, 1024, 2, 0, 255, true, nullptr); },
         {0xB8, 0x12, 0, 0, 0, 255, 0, 0, 4, 0, 0, 0}, 30},
        // A new object's transport address is 0.
        {[&] { return changer.MoveMedium(0x1000, 0x0100, nullptr); }, {0xA5, 0, 0, 0, 0x10, 0, 1, 0, 0, 0, 0, 0}, 600},
    };
    for (const Case& c : cases) {
        bus().clear_sent();
        EXPECT_EQ(c.op(), ZVX_SCSI_DONE) << testing::PrintToString(c.cdb);
        // Clearing the log before each operation makes this count mean one command per call. It is
        // fatal because the next lines index the first entry.
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].cdb, c.cdb);
        EXPECT_EQ(sent()[0].timeout_seconds, c.timeout) << testing::PrintToString(c.cdb);
    }
    // Starts as FFh, so the value checked below must have come from the call.
    unsigned char flags = 0xFF;
    EXPECT_EQ(tape.GetTransferInfo(&flags), ZVX_SCSI_DONE);
    EXPECT_EQ(flags, 0x32);
    EXPECT_EQ(tape.GetTransferInfo(nullptr), ZVX_SCSI_ERROR);
    // Bad arguments are refused before anything is sent.
    bus().clear_sent();
    SENSE_AREA s{};
    EXPECT_EQ(tape.ReadFixedBlocks(nullptr, 512, 1, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(s.asc, 0x55);
    // Two blocks need 1024 bytes, so 1000 is too short. The empty log at the end covers all three
    // refusals.
    EXPECT_EQ(tape.ReadBlocks(b, 1000, 0, 2, nullptr), ZVX_SCSI_ERROR);
    EXPECT_EQ(changer.ReadElementStatus(nullptr, 16, 1, 0, 1, false, nullptr), ZVX_SCSI_ERROR);
    EXPECT_TRUE(sent().empty());
}

// Blocks written from the start read back equal; a bad block fails its read
// with MEDIUM ERROR, and the variable write of the old command block would
// have left one-byte records that a fixed read rejects.
TEST_F(TapeClasses, TheTapeKeepsWhatWasWrittenAndShowsItsBadBlock) {
    VslTapeDrive tape(0, 3, 0, 1);
    unsigned char out[512], in[512];
    for (int i = 0; i < 3; ++i) {
        // Each block gets its own fill, 40h, 41h and 42h, so reading back also proves the order.
        // Checking byte 511 later shows the block arrived to its end.
        std::memset(out, 0x40 + i, sizeof out);
        ASSERT_EQ(tape.WriteFixedBlocks(out, sizeof out, 1, nullptr), ZVX_SCSI_DONE);
    }
    auto* t = target<sim::TapeTarget>(0, 0, 3, 0);
    EXPECT_EQ(t->records().size(), 3u);
    EXPECT_EQ(t->position(), 3u);
    ASSERT_EQ(tape.Rewind(nullptr), ZVX_SCSI_DONE);
    EXPECT_TRUE(t->at_beginning());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(tape.ReadFixedBlocks(in, sizeof in, 1, nullptr), ZVX_SCSI_DONE);
        EXPECT_EQ(in[511], 0x40 + i);
    }
    SENSE_AREA s{};
    // Three records were written, so the fourth read runs past the last one and ends with sense
    // key 8.
    EXPECT_EQ(tape.ReadFixedBlocks(in, sizeof in, 1, &s), ZVX_SCSI_ERROR);  // end of data
    EXPECT_EQ(s.sense_key, 0x08);

    // The model hands out its description as const; the cast lets the test damage a block on the
    // live unit. Block numbers start at 0, so after the rewind block 0 still reads and the second
    // read fails.
    auto& desc = const_cast<sim::ScsiUnitDesc&>(t->desc());
    desc.bad_blocks.insert(1);
    tape.Rewind(nullptr);
    EXPECT_EQ(tape.ReadFixedBlocks(in, sizeof in, 1, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(tape.ReadFixedBlocks(in, sizeof in, 1, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(s.sense_key, 0x03);
    EXPECT_EQ(s.asc, 0x11);

    tape.Rewind(nullptr);
    // Byte 1 is 0 where WriteFixedBlocks sends 1, so the count 0, 0, 1 means one byte, not one
    // block. The rewinds around the write put this record first on the tape and then bring the
    // read back to it.
    unsigned char old_cdb[6] = {0x0A, 0x00, 0, 0, 1, 0};
    tape.ExecuteASPICommand(old_cdb, 6, nullptr, true, out, 1, kSrbFlagsOut, 30);
    tape.Rewind(nullptr);
    EXPECT_EQ(tape.ReadFixedBlocks(in, sizeof in, 1, &s), ZVX_SCSI_ERROR);
}

// The controller answers its identity only with the signature; a tape that
// reads the buffer without it is no controller and its "ready" is 4.
TEST_F(TapeClasses, TheControllerIsKnownByItsSignature) {
    VslKORV korv(0, 4, 0, 11);
    // Must come before the getters: this call fetches the identity texts they return, and on the
    // plain tape below, where it fails, the vendor text is empty. It sends a buffer read of 24h =
    // 36 bytes with the signature in bytes 3 to 5, where the tape class puts the buffer offset.
    EXPECT_EQ(korv.TestUnitReady(nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(last_cdb(), (Bytes{0x3C, 1, 0x0A, 'V', 'T', 'L', 0, 0, 0x24, 0}));
    EXPECT_STREQ(korv.GetVendorString(), "VASTEL ");  // blanks kept
    EXPECT_STREQ(korv.GetModelString(), "KORV");
    EXPECT_STREQ(korv.GetFirmwareString(), "4.10  ");
    unsigned char reply[84] = {};
    ASSERT_EQ(korv.ReadBuffer(reply, sizeof reply, 1, 0x11, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(reply[0], 2);
    EXPECT_EQ(reply[7], 2);
    EXPECT_EQ(last_cdb(), (Bytes{0x3C, 1, 0x11, 'V', 'T', 'L', 0, 0, 84, 0}));
    // The first six bytes become the model's firmware text, as the check on the target shows; the
    // other ten are zero. The command gets 120 seconds, against 30 for the tape class's buffer
    // write.
    unsigned char image[16] = {'4', '.', '2', '0', ' ', ' '};
    bus().clear_sent();
    EXPECT_EQ(korv.WriteBuffer(image, sizeof image, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(last_cdb(), (Bytes{0x3B, 1, 0, 'V', 'T', 'L', 0, 0, 16, 0}));
    EXPECT_EQ(sent().back().timeout_seconds, 120u);
    EXPECT_EQ(target<sim::TapeTarget>(0, 0, 4, 0)->firmware(), "4.20  ");

    EXPECT_TRUE(IsKORVAttached(0, 4, 0));
    EXPECT_FALSE(IsKORVAttached(0, 3, 0));
    VslKORV not_one(0, 3, 0, 11);
    EXPECT_EQ(not_one.TestUnitReady(nullptr), ZVX_SCSI_ERROR);
    EXPECT_STREQ(not_one.GetVendorString(), "");
}

TEST_F(TapeClasses, TheChangerMovesCartridgesBetweenItsElements) {
    VslMediaChanger changer(0, 6, 0, 8);
    auto* c = target<sim::ChangerTarget>(0, 0, 6, 0);
    SENSE_AREA s{};
    EXPECT_EQ(changer.MoveMedium(0x1000, 0x0100, &s), ZVX_SCSI_DONE);
    EXPECT_TRUE(c->element(0x0100)->full);
    EXPECT_EQ(c->element(0x0100)->tag, "VT0001L1");
    EXPECT_FALSE(c->element(0x1000)->full);
    // The source is empty by now as well, so ASC 21h shows that a missing element is reported
    // ahead of an empty one.
    EXPECT_EQ(changer.MoveMedium(0x1000, 0x0101, &s), ZVX_SCSI_ERROR);  // no such element
    EXPECT_EQ(s.asc, 0x21);
    // 1001h holds the second cartridge, so the full destination is the only reason left to fail.
    EXPECT_EQ(changer.MoveMedium(0x1001, 0x0100, &s), ZVX_SCSI_ERROR);  // the drive is full
    EXPECT_EQ(s.asc, 0x3B);
    unsigned char page[8192] = {};
    ASSERT_EQ(changer.ReadElementStatus(page, sizeof page, 4, 0, 255, true, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(page[3], 1);                        // one drive
    EXPECT_EQ(page[8], 4);                        // data transfer page
    // The reply has an 8-byte header and an 8-byte page header, so the first descriptor starts at
    // 16. Its length is stored high byte first, 0 × 256 + 72. Within it the full flag is in byte 2
    // (page[18]), the cartridge tag starts at 12 and the drive's identifier at 52.
    EXPECT_EQ(page[10] << 8 | page[11], 72);      // descriptor length
    EXPECT_EQ(page[18] & 1, 1);                   // full
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page + 16 + 12), 8), "VT0001L1");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page + 16 + 52), 10), "TD00000031");
}

}  // namespace
