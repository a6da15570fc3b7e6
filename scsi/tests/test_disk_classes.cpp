// The direct-access disk classes: the command block of every operation,
// their bad arguments, the values read back, and the faults a disk shows.
#include <functional>

#include "scsi_test.h"
#include "sim/scsi_disk.h"

namespace {

using scsitest::Bytes;
using plat::ScsiDirection;

// The units divide the work: target 0 is a healthy disk, target 1 carries the faults, target 2 is
// write protected and target 3 is not. The bad block sits in mid-disk so that reads can cross it
// or miss it. Adapter 1 offers a logical volume and a physical drive side by side, because the
// identify command must treat them differently.
const std::string kDiskMachine = scsitest::Machine(R"(
scsi-adapter 0
scsi-unit 0:0:0:0 disk "VASTEL" "VS9100 DISK" "1.04" "VD00000001" blocks=1008000
scsi-unit 0:0:1:0 disk "VASTEL" "TIRED DISK" "1.00" blocks=1000
scsi-fault 0:0:1:0 bad-block=500
scsi-fault 0:0:1:0 sense=1D:04/40/80
scsi-unit 0:0:2:0 disk "VASTEL" "LS-120" "1.00" blocks=246528 removable=yes write-protected=yes
scsi-unit 0:0:3:0 disk "VASTEL" "ZIP 100" "1.00" blocks=196608 removable=yes
scsi-adapter 1 array=yes
scsi-unit 1:0:0:0 disk "VASTEL" "LOGICAL VOLUME" "1.00" blocks=1000
scsi-unit 1:0:1:0 disk "VASTEL" "VS9100 DISK" "1.04" "PD00000011" blocks=1000 behind=array
)");

class DiskClasses : public scsitest::ScsiTest {
protected:
    void SetUp() override {
        ScsiTest::SetUp();
        Use(kDiskMachine);
    }
};

// Each operation's command block, direction, transfer length and time-out.
TEST_F(DiskClasses, EveryOperationSendsItsCommandBlock) {
    // For this class the first two numbers are adapter and target.
    VslHardDrive hd(0, 0, 0, 0, 0);
    VslLS120Drive ls(0, 2, 0, 0);
    VslZipDrive zip(0, 3, 0, 0);
    // Uses the same unit as the Zip object; the row for it examines only the command sent, so the
    // medium does not matter.
    VsljazDrive jaz(0, 3, 0, 0);
    // Shared by all rows and larger than the longest transfer among them, 0x1234 or 4,660 bytes.
    static unsigned char b[8192];
    SENSE_AREA s{};
    bool flag = false;
    MEDIA_PARAMETERS media{};
    unsigned char byte = 0;
    // Where a six-byte command has one byte for the length, the block carries only the low byte:
    // 300 is 0x12C, so the block says 0x2C while the transfer length stays 300. The ten-byte
    // LS-120 form holds the full length in bytes 7 and 8.
    const struct {
        const char* name;
        std::function<void()> run;
        // Several arguments can share a byte. LogSense with page control 1 and page 0x10 gives 1
        // << 6 | 0x10 = 0x50, and ReadDefectData with both lists and format 5 gives 0x18 | 5 =
        // 0x1D.
        Bytes cdb;
        ScsiDirection direction;
        // The size of the data transfer, which need not appear in the block: READ CAPACITY has no
        // length field, yet 80 bytes are requested.
        uint32_t length;
        // In seconds. Rows that leave it out expect 30; formatting is the exception with 1800.
        uint32_t timeout = 30;
    } cases[] = {
        {"GetTransferInfo", [&] { hd.GetTransferInfo(&byte); }, {0x12, 0, 0, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
        {"Inquiry", [&] { hd.Inquiry(b, 96, true, 0x80, &s); }, {0x12, 1, 0x80, 0, 96, 0}, ScsiDirection::kIn, 96},
        {"GetDisconnectReconnectPage", [&] { hd.GetDisconnectReconnectPage(b, 300, &s); }, {0x1A, 0x08, 2, 0, 0x2C, 0}, ScsiDirection::kIn, 300},
        {"GetErrorRecoveryPage", [&] { hd.GetErrorRecoveryPage(b, 20, &s); }, {0x1A, 0x08, 1, 0, 20, 0}, ScsiDirection::kIn, 20},
        {"GetRotationalRate", [&] { hd.GetRotationalRate(); }, {0x1A, 0x08, 4, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
        {"GetBlockSize", [&] { hd.GetBlockSize(&s); }, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ScsiDirection::kIn, 80},
        {"ReadCapacity", [&] { hd.ReadCapacity(&media, &s); }, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ScsiDirection::kIn, 80},
        {"ReadDefectData", [&] { hd.ReadDefectData(b, 0x1234, 5, true, true, &s); }, {0x37, 0, 0x1D, 0, 0, 0, 0, 0x12, 0x34, 0}, ScsiDirection::kIn, 0x1234},
        {"SendDiagnostic", [&] { hd.SendDiagnostic(0x04, &s); }, {0x1D, 0x04, 0, 0, 0, 0}, ScsiDirection::kNone, 0},
        {"RezeroUnit", [&] { hd.RezeroUnit(&s); }, {0x01, 0, 0, 0, 0, 0}, ScsiDirection::kNone, 0},
        {"SpinUp", [&] { hd.SpinUp(&s); }, {0x1B, 0, 0, 0, 1, 0}, ScsiDirection::kNone, 0},
        {"SpinDown", [&] { hd.SpinDown(&s); }, {0x1B, 0, 0, 0, 0, 0}, ScsiDirection::kNone, 0},
        {"RequestSense", [&] { hd.RequestSense(b, 18); }, {0x03, 0, 0, 0, 18, 0}, ScsiDirection::kIn, 18},
        {"ModeSense", [&] { hd.ModeSense(b, 300, 0x3F, false, &s); }, {0x1A, 0, 0x3F, 0, 0x2C, 0}, ScsiDirection::kIn, 300},
        {"VerifyBlocks", [&] { hd.VerifyBlocks(0x01020304, 0x0506, &s); }, {0x2F, 0, 1, 2, 3, 4, 0, 5, 6, 0}, ScsiDirection::kNone, 0},
        {"GetSerialNumber", [&] { hd.GetSerialNumber(); }, {0x12, 0, 0, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
        {"WriteBuffer", [&] { hd.WriteBuffer(b, 0x000200, 2, 0x000010, 7, &s); }, {0x3B, 2, 7, 0, 0, 0x10, 0, 2, 0, 0}, ScsiDirection::kOut, 512},
        {"ReadBuffer", [&] { hd.ReadBuffer(b, 4, 3, 0, 0, &s); }, {0x3C, 3, 0, 0, 0, 0, 0, 0, 4, 0}, ScsiDirection::kIn, 4},
        {"WriteBlocks", [&] { hd.WriteBlocks(b, 512, 0x00ABCDEF, 1, &s); }, {0x2A, 0, 0, 0xAB, 0xCD, 0xEF, 0, 0, 1, 0}, ScsiDirection::kOut, 512},
        {"ReadBlocks", [&] { hd.ReadBlocks(b, 1024, 7, 2, &s); }, {0x28, 0, 0, 0, 0, 7, 0, 0, 2, 0}, ScsiDirection::kIn, 1024},
        {"LogSense", [&] { hd.LogSense(b, 404, 1, 0x10, 0x0102, &s); }, {0x4D, 0, 0x50, 0, 0, 1, 2, 0x01, 0x94, 0}, ScsiDirection::kIn, 404},
        {"LS120 ModeSense", [&] { ls.ModeSense(b, 0x0123, 5, true, &s); }, {0x5A, 0, 5, 0, 0x23, 0, 0, 0x01, 0x23, 0}, ScsiDirection::kIn, 0x123},
        {"LS120 ModeSelect", [&] { ls.ModeSelect(b, 24, &s); }, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 24, 0}, ScsiDirection::kOut, 24},
        {"LS120 FormatUnit", [&] { ls.FormatUnit(1, 0x10, true, false, true, 0x50, &s); }, {0x24, 0, 0x50, 0, 0, 0, 0x2D, 0x10, 0, 0}, ScsiDirection::kNone, 0, 1800},
        {"LS120 IsWriteProtected", [&] { ls.IsWriteProtected(&flag, &s); }, {0x5A, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
        {"LS120 EjectMedia", [&] { ls.EjectMedia(&s); }, {0x1B, 0, 0, 0, 2, 0}, ScsiDirection::kNone, 0},
        {"Zip EjectMedia", [&] { zip.EjectMedia(&s); }, {0x1B, 0, 0, 0, 2, 0}, ScsiDirection::kNone, 0},
        {"Zip IsWriteProtected", [&] { zip.IsWriteProtected(&flag, &s); }, {0x1A, 0x08, 0, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
        {"jaz IsWriteProtected", [&] { jaz.IsWriteProtected(&flag, &s); }, {0x1A, 0x08, 0, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
    };
    for (const auto& c : cases) {
        // Clearing here keeps commands of the previous row, or of building the objects, out of the
        // count.
        bus().clear_sent();
        c.run();
        auto all = sent();
        // Exactly one command for each operation, so a retry or a preparatory command would fail
        // here. It is an assertion because the next checks read the first element.
        ASSERT_EQ(all.size(), 1u) << c.name;
        EXPECT_EQ(all[0].cdb, c.cdb) << c.name;
        // A row without data expects no direction, whatever its direction column says.
        EXPECT_EQ(all[0].direction, c.length ? c.direction : ScsiDirection::kNone) << c.name;
        EXPECT_EQ(all[0].length, c.length) << c.name;
        EXPECT_EQ(all[0].timeout_seconds, c.timeout) << c.name;
    }
}

TEST_F(DiskClasses, ValuesReadBack) {
    VslHardDrive hd(0, 0, 0, 0, 0);
    SENSE_AREA s{};
    EXPECT_EQ(hd.GetBlockSize(&s), 512u);
    // READ CAPACITY reports the last address, 1007999, so the count is one more. ReadCapacity
    // below hands out the address unchanged, and code that mixes the two is off by one.
    EXPECT_EQ(hd.GetTotalBlocks(&s), 1008000u) << "the last block address + 1";
    MEDIA_PARAMETERS media{};
    EXPECT_EQ(hd.ReadCapacity(&media, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(media.last_block, 1008000u - 1);
    EXPECT_EQ(media.block_length, 512u);
    EXPECT_EQ(hd.GetNumberOfHeads(), 16);
    // The disk was sized for this: 16 heads times 63 sectors is 1008, and 1008000 / 1008 is 1000
    // cylinders.
    EXPECT_EQ(hd.GetNumberOfCylinders(), 1008000u / (16 * 63));
    EXPECT_EQ(hd.GetRotationalRate(), 7200);
    unsigned char flags = 0;
    EXPECT_EQ(hd.GetTransferInfo(&flags), ZVX_SCSI_DONE);
    EXPECT_EQ(flags, 0x32);
    // The unit's serial is "VD00000001" but only eight characters come back, so two drives whose
    // serials differ later on look alike here.
    EXPECT_STREQ(hd.GetSerialNumber(), "VD000000");
    EXPECT_TRUE(hd.IsExtOffSelfTestSupported());
    EXPECT_TRUE(hd.IsInformationalLogPageSupported());

    // The flag starts with the opposite of the expected answer in both checks: true before the Zip
    // call, and false, left by that call, before the LS-120 call. A call that did not write it
    // would fail.
    bool protect = true;
    VslZipDrive zip(0, 3, 0, 0);
    EXPECT_EQ(zip.IsWriteProtected(&protect, &s), ZVX_SCSI_DONE);
    EXPECT_FALSE(protect);
    VslLS120Drive ls(0, 2, 0, 0);
    EXPECT_EQ(ls.IsWriteProtected(&protect, &s), ZVX_SCSI_DONE);
    EXPECT_TRUE(protect);

    // Ejecting the Zip disk leaves it without a medium.
    EXPECT_EQ(zip.EjectMedia(&s), ZVX_SCSI_DONE);
    EXPECT_EQ(zip.TestUnitReady(&s), ZVX_SCSI_ERROR);
    // Additional sense code 0x3A means that no medium is present.
    EXPECT_EQ(s.asc, 0x3A);

    // A unit that answers nothing gives the fixed values.
    VslHardDrive none(0, 9, 0, 0, 0);
    EXPECT_EQ(none.GetBlockSize(&s), 0u);
    // The count is 0 and not 1, so the "last address + 1" step is not applied when the command
    // fails.
    EXPECT_EQ(none.GetTotalBlocks(&s), 0u);
    // No unit gives a different result from a rejected command: the request itself failed, so
    // there is no sense to read.
    EXPECT_EQ(none.ReadCapacity(&media, &s), ZVX_SCSI_DEVICE_CONTROL_FAILED);
    // The structure still held 1007999 from the healthy disk, so the zero shows that a failed call
    // clears it.
    EXPECT_EQ(media.last_block, 0u);
    EXPECT_EQ(none.GetNumberOfHeads(), 0);
    // An empty string and not a null pointer, so callers can print the result without a check.
    EXPECT_STREQ(none.GetSerialNumber(), "");
    EXPECT_FALSE(none.IsExtOffSelfTestSupported());
    EXPECT_FALSE(none.IsInformationalLogPageSupported());
}

TEST_F(DiskClasses, BadArgumentsSendNothing) {
    VslHardDrive hd(0, 0, 0, 0, 0);
    VslLS120Drive ls(0, 2, 0, 0);
    VslZipDrive zip(0, 3, 0, 0);
    // Room for exactly two blocks of 512 bytes, the boundary that the length checks work with.
    unsigned char b[1024];
    // Every entry takes a sense area so that one loop can drive them all; the last three ignore it
    // because those calls are made without one.
    const std::vector<std::pair<const char*, std::function<int(SENSE_AREA*)>>> refused = {
        {"ReadBlocks 1,023 bytes for 2 blocks", [&](SENSE_AREA* s) { return hd.ReadBlocks(b, 1023, 0, 2, s); }},
        {"ReadBlocks negative", [&](SENSE_AREA* s) { return hd.ReadBlocks(b, -1, 0, 0, s); }},
        {"ReadBlocks null", [&](SENSE_AREA* s) { return hd.ReadBlocks(nullptr, 1024, 0, 2, s); }},
        {"WriteBlocks null", [&](SENSE_AREA* s) { return hd.WriteBlocks(nullptr, 512, 0, 1, s); }},
        {"WriteBlocks negative", [&](SENSE_AREA* s) { return hd.WriteBlocks(b, -512, 0, 1, s); }},
        {"Inquiry", [&](SENSE_AREA* s) { return hd.Inquiry(nullptr, 36, false, 0, s); }},
        {"ModeSense", [&](SENSE_AREA* s) { return hd.ModeSense(nullptr, 36, 0, false, s); }},
        {"GetErrorRecoveryPage", [&](SENSE_AREA* s) { return hd.GetErrorRecoveryPage(nullptr, 20, s); }},
        {"GetDisconnectReconnectPage", [&](SENSE_AREA* s) { return hd.GetDisconnectReconnectPage(nullptr, 20, s); }},
        {"ReadCapacity", [&](SENSE_AREA* s) { return hd.ReadCapacity(nullptr, s); }},
        {"ReadDefectData", [&](SENSE_AREA* s) { return hd.ReadDefectData(nullptr, 4, 0, true, false, s); }},
        {"WriteBuffer", [&](SENSE_AREA* s) { return hd.WriteBuffer(nullptr, 4, 2, 0, 0, s); }},
        {"ReadBuffer", [&](SENSE_AREA* s) { return hd.ReadBuffer(nullptr, 4, 2, 0, 0, s); }},
        {"LogSense", [&](SENSE_AREA* s) { return hd.LogSense(nullptr, 4, 1, 0, 0, s); }},
        {"LS120 ModeSense", [&](SENSE_AREA* s) { return ls.ModeSense(nullptr, 4, 0, false, s); }},
        {"LS120 ModeSelect", [&](SENSE_AREA* s) { return ls.ModeSelect(nullptr, 4, s); }},
        {"LS120 IsWriteProtected", [&](SENSE_AREA* s) { return ls.IsWriteProtected(nullptr, s); }},
        {"Zip IsWriteProtected", [&](SENSE_AREA* s) { return zip.IsWriteProtected(nullptr, s); }},
        {"RequestSense", [&](SENSE_AREA*) { return hd.RequestSense(nullptr, 18); }},
        {"GetIdentifyPhysicalDriveData", [&](SENSE_AREA*) { return hd.GetIdentifyPhysicalDriveData(nullptr); }},
        {"GetTransferInfo", [&](SENSE_AREA*) { return hd.GetTransferInfo(nullptr); }},
    };
    for (const auto& [name, call] : refused) {
        // The fill pattern is a value that a refusal does not put in asc, which lets the loop tell
        // a filled sense area from an untouched one.
        SENSE_AREA s = scsitest::Filled(0x77);
        EXPECT_EQ(call(&s), ZVX_SCSI_ERROR) << name;
        if (s.asc != 0x77) {  // the calls without a sense area leave it as it was
            // A refusal made without asking the device leaves its own mark: asc 0x55 with key 0.
            // The three bytes that stay 0x77 show that the area is not cleared as a whole. The
            // comparison relies on these fields lying next to each other.
            EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 7), (Bytes{0, 0x55, 0, 0x77, 0x77, 0x77, 0})) << name;
        }
    }
    // Nothing was sent, so the refusals above came from the argument checks and not from the
    // device.
    EXPECT_TRUE(sent().empty());
    // Exactly enough: the READ(10) goes out; WRITE(10) does not compare the length.
    EXPECT_EQ(hd.ReadBlocks(b, 1024, 0, 2, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(sent().back().cdb, (Bytes{0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(hd.WriteBlocks(b, 512, 0, 2, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(sent().back().length, 512u);
}

TEST_F(DiskClasses, MediumErrorsAndInjectedSense) {
    VslHardDrive tired(0, 1, 0, 0, 0);
    unsigned char b[2048];
    SENSE_AREA s{};
    // Blocks 498 to 501 include the bad block 500. One bad block fails the whole read, with key 3
    // (medium error) and code 0x11, an unrecovered read error.
    EXPECT_EQ(tired.ReadBlocks(b, 2048, 498, 4, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 3), (Bytes{0x03, 0x11, 0x00}));
    EXPECT_EQ(tired.VerifyBlocks(500, 1, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(s.asc, 0x11);
    // Blocks 501 to 504 start just after the bad one, so the disk still reads normally after an
    // error.
    EXPECT_EQ(tired.ReadBlocks(b, 2048, 501, 4, &s), ZVX_SCSI_DONE);
    // The fault entry is tied to command 0x1D, SEND DIAGNOSTIC, and supplies the sense 04/40/80
    // that comes back.
    EXPECT_EQ(tired.SendDiagnostic(0x04, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 3), (Bytes{0x04, 0x40, 0x80}));
    // REQUEST SENSE gives the last check condition's sense.
    unsigned char sense[18] = {};
    // Has to follow the failed diagnostic before another command fails, or it would return
    // different sense data. In the fixed format the key is in byte 2 and the additional code in
    // byte 12.
    EXPECT_EQ(tired.RequestSense(sense, sizeof sense), ZVX_SCSI_DONE);
    EXPECT_EQ(sense[2], 0x04);
    EXPECT_EQ(sense[12], 0x40);
    // Past the end of the disk.
    EXPECT_EQ(tired.ReadBlocks(b, 512, 1000, 1, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 3), (Bytes{0x05, 0x21, 0x00}));
    // A stopped disk is not ready until started again.
    EXPECT_EQ(tired.SpinDown(&s), ZVX_SCSI_DONE);
    EXPECT_EQ(tired.ReadBlocks(b, 512, 0, 1, &s), ZVX_SCSI_ERROR);
    // Key 2 is "not ready", and 04/02 says that a start command is needed, which SpinUp then
    // sends.
    EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 3), (Bytes{0x02, 0x04, 0x02}));
    EXPECT_EQ(tired.SpinUp(&s), ZVX_SCSI_DONE);
    EXPECT_EQ(tired.ReadBlocks(b, 512, 0, 1, &s), ZVX_SCSI_DONE);
}

TEST_F(DiskClasses, IdentifyOfAPhysicalDrive) {
    std::vector<std::string> boxes;
    // Records any message box and answers OK at once, so the test neither waits for a user nor
    // misses a box that should not appear.
    plat::set_message_box_hook([&](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
        boxes.push_back(caption + "|" + text);
        return plat::kIdOk;
    });
    // The drive at 1:0:1:0, which the machine places behind the array controller.
    VslCissPhysicalDisk drive(1, 0, 1, 0, 0, nullptr);
    unsigned char id[512] = {};
    EXPECT_EQ(drive.GetIdentifyPhysicalDriveData(id), ZVX_SCSI_DONE);
    // Bytes 7 and 8 hold the transfer length, 0x0200 or 512, the size of the caller's buffer.
    EXPECT_EQ(sent().back().cdb, (Bytes{0x26, 0, 0, 0, 0, 0, 0x15, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(sent().back().through_miniport);
    // ATA identify data stores text in 16-bit words with the bytes reversed, and the copy leaves
    // it so. "PD00" reads as "DP00" until the caller swaps each pair.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id) + 20, 4), "DP00") << "serial words, bytes swapped";
    EXPECT_TRUE(boxes.empty());

    // A unit that is no physical drive refuses it: the sense is returned,
    // never shown (tests call this from their threads).
    VslHardDrive volume(1, 0, 0, 0, 0);
    // A known pattern, so that a write to the buffer on failure would be noticed.
    std::memset(id, 0x5A, sizeof id);
    SENSE_AREA s{};
    EXPECT_EQ(volume.GetIdentifyPhysicalDriveData(id, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(id[0], 0x5A) << "nothing copied";
    // Key 5 with code 0x20: the unit does not know the command.
    EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 3), (Bytes{0x05, 0x20, 0x00}));
    // The overload without a sense area also just returns the error, and the next check confirms
    // that it opened no message box.
    EXPECT_EQ(volume.GetIdentifyPhysicalDriveData(id), ZVX_SCSI_ERROR);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DiskClasses, TheArrayControllerAnswersAtItsOwnAddress) {
    VslArrayController controller(1, 0, 0);
    bus().clear_sent();
    const unsigned char* cache = controller.GetCacheInfo();
    ASSERT_NE(cache, nullptr);
    // The two-byte value is stored low byte first, so it is assembled by hand and does not depend
    // on alignment.
    EXPECT_EQ(cache[38] | cache[39] << 8, 64) << "total cache";
    EXPECT_EQ(cache[40], 2) << "batteries";
    auto s = sent().back();
    EXPECT_TRUE(s.through_miniport);
    // Here 0xC0 is in byte 3, whereas the discovery queries address the controller with it in byte
    // 7.
    EXPECT_EQ(s.ciss_address, (std::array<uint8_t, 8>{0, 0, 0, 0xC0, 0, 0, 0, 0}));
    EXPECT_EQ(s.cdb, (Bytes{0x26, 0, 0, 0, 0, 0, 0xC1, 0x02, 0, 0}));
    // The transfer is 33,024 bytes although the block names 0x0200, or 512; the two lengths are
    // set separately.
    EXPECT_EQ(s.length, 33024u);

    // The identify data lives in one area that every controller shares.
    VslArrayController other(1, 0, 0);
    const unsigned char* first = controller.GetControllerInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[113], 1) << "daughterboard";
    // Equal pointers, not just equal contents: the result belongs to the shared area, so a caller
    // must not free it, and should copy what it needs to keep.
    EXPECT_EQ(other.GetControllerInfo(), first);
    // The text keeps its padding to 16 characters, unlike the trimmed product that the discovery
    // query returns.
    EXPECT_STREQ(controller.GetModelString(), "ARRAY CTRL      ") << "the controller's own INQUIRY";

    EXPECT_TRUE(controller.BlinkBackPlaneLEDS(true));
    s = sent().back();
    EXPECT_EQ(s.cdb, (Bytes{0x27, 0, 0, 0, 0, 0, 0x16, 0x02, 0, 0}));
    // An assertion, since the checks below index up to byte 511.
    ASSERT_GE(s.data_out.size(), 512u);
    // The first eight bytes stay zero and the flags begin at byte 8. The last byte is checked too,
    // to show that the setting reaches the end of the block.
    EXPECT_EQ(Bytes(s.data_out.begin(), s.data_out.begin() + 9), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(s.data_out[511], 1);
    EXPECT_TRUE(controller.BlinkBackPlaneLEDS(false));
    // Switching off sends the same kind of block with 0 in the flag bytes.
    EXPECT_EQ(sent().back().data_out[8], 0);

    // A port that is not the array miniport's: nothing is sent.
    VslArrayController plain(0, 0, 0);
    // Makes the final check cover just the three calls below.
    bus().clear_sent();
    EXPECT_EQ(plain.GetCacheInfo(), nullptr);
    EXPECT_EQ(plain.GetControllerInfo(), nullptr);
    EXPECT_FALSE(plain.BlinkBackPlaneLEDS(true));
    EXPECT_TRUE(sent().empty());
}

}  // namespace
