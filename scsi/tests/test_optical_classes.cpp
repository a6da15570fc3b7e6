// The optical reader classes: the command block of every operation, the
// values read back from simulated discs, and the edge cases of reads,
// audio play and the table of contents.
#include <functional>

#include "scsi_test.h"
#include "sim/scsi_cdrom.h"

namespace {

using scsitest::Bytes;
using plat::ScsiDirection;

// Calls on the reader classes become command blocks that a simulated bus records and simulated
// drives answer. An object picks its unit by adapter, target and lun plus a device type, so (0, 5,
// 1, 7) is the unit described as 0:0:5:1. The tests check either the sent end, through the bus
// record, or the answer: result code, buffer and sense area. The fixture loads the description
// before each test, because ejecting, playing and polling change what a drive answers next. For
// the same reason the order of calls inside a test matters.
const std::string kOpticalMachine = scsitest::Machine(R"(
scsi-adapter 0
scsi-unit 0:0:0:0 cdrom "VASTEL" "VS-CD48" "1.10" "CD48000001" disc=mixed blocks=200000
scsi-unit 0:0:1:0 cdrom "VASTEL" "VS-DVD16" "1.00" disc=dvd blocks=100000
scsi-fault 0:0:1:0 protected-block=70
scsi-unit 0:0:2:0 cdrom "VASTEL" "VS-CD48" "1.10" disc=audio tracks=3 blocks=30000
scsi-unit 0:0:3:0 cdrom "VASTEL" "VS-CD48" "1.10" medium=no
scsi-unit 0:0:5:0 cdrom "VASTEL" "VS-PDCD650" "1.00"
scsi-unit 0:0:5:1 optical "VASTEL" "VS-PDCD650" "1.00" blocks=305985 write-protected=yes
)");

class OpticalClasses : public scsitest::ScsiTest {
protected:
    void SetUp() override {
        ScsiTest::SetUp();
        // Comes after the base class has set up, and replaces whatever machine that left with the
        // one described above.
        Use(kOpticalMachine);
    }
};

// Joins four bytes, highest first, as SCSI replies store numbers: 00 03 0D 40 gives 200000. The
// casts come before the shifts because a byte of 0x80 or more moved up 24 places would not fit a
// signed int.
uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Runs a table of calls and compares what reached the bus, not what came back. The lambdas drop
// the result codes, so a row still counts when the drive turns the command down: PlayAudio starts
// at 0x10203, block 66051, which lies in the data track of the mixed disc.
TEST_F(OpticalClasses, EveryOperationSendsItsCommandBlock) {
    VslCDROM cd(0, 0, 0, 5);
    VslDVDROM dvd(0, 1, 0, 5);
    VslPDCDROM pd(0, 5, 1, 7);
    // Shared by the rows as source and target, so it must hold the longest transfer, the 4096
    // bytes of ReadBlocks. Its contents are not compared, and a row that sends data sends whatever
    // earlier rows left here.
    static unsigned char b[8192];
    SENSE_AREA s{};
    MEDIA_PARAMETERS media{};
    uint32_t lba = 0;
    bool flag = false;
    // A row holds the call, the full command block and the transfer expected with it. Arguments
    // are chosen so that swapped or dropped bytes show: a length of 0x0120 must appear as 01 20.
    // Packed fields are spelled out too: page 0x2A with page control 1 is 1 << 6 | 0x2A = 0x6A,
    // and the block descriptor flag sets 0x08 in byte 1.
    const struct {
        const char* name;
        std::function<void()> run;
        Bytes cdb;
        ScsiDirection direction;
        uint32_t length;
    } cases[] = {
        {"GetConfiguration", [&] { cd.GetConfiguration(b, 0x0120, 2, 0x0107, &s); }, {0x46, 2, 0x01, 0x07, 0, 0, 0, 0x01, 0x20, 0}, ScsiDirection::kIn, 0x120},
        {"Inquiry", [&] { cd.Inquiry(b, 96, true, 0x80, &s); }, {0x12, 1, 0x80, 0, 96, 0}, ScsiDirection::kIn, 96},
        {"GetCapabilitiesPage", [&] { cd.GetCapabilitiesPage(b, 255, &s); }, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
        {"ModeSelect", [&] { cd.ModeSelect(b, 0x0134, &s); }, {0x55, 0x10, 0, 0, 0, 0, 0, 0x01, 0x34, 0}, ScsiDirection::kOut, 0x134},
        {"GetBlockSize", [&] { cd.GetBlockSize(&s); }, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ScsiDirection::kIn, 80},
        {"GetTotalBlocks", [&] { cd.GetTotalBlocks(&s); }, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ScsiDirection::kIn, 80},
        {"ReadTableOfContents", [&] { cd.ReadTableOfContents(b, 0x0324, 1, 2, &s); }, {0x43, 0, 1, 0, 0, 0, 2, 0x03, 0x24, 0}, ScsiDirection::kIn, 0x324},
        {"RequestSense", [&] { cd.RequestSense(b, 18, &s); }, {0x03, 0, 0, 0, 18, 0}, ScsiDirection::kIn, 18},
        {"Erase10", [&] { cd.Erase10(0x01020304, 0x0506, 0x04, &s); }, {0x2C, 0x04, 1, 2, 3, 4, 0, 5, 6, 0}, ScsiDirection::kNone, 0},
        {"ModeSense 2Ah pc 1 dbd", [&] { cd.ModeSense(b, 0x0140, 0x2A, true, 1, &s); }, {0x5A, 0x08, 0x6A, 0, 0, 0, 0, 0x01, 0x40, 0}, ScsiDirection::kIn, 0x140},
        {"ModeSense 0 pc 3", [&] { cd.ModeSense(b, 255, 0, false, 3, &s); }, {0x5A, 0, 0xC0, 0, 0, 0, 0, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
        {"ReadCapacity", [&] { cd.ReadCapacity(&media, &s); }, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ScsiDirection::kIn, 80},
        {"EjectMedia", [&] { cd.EjectMedia(&s); }, {0x1B, 0, 0, 0, 2, 0}, ScsiDirection::kNone, 0},
        {"LoadMedia", [&] { cd.LoadMedia(&s); }, {0x1B, 0, 0, 0, 3, 0}, ScsiDirection::kNone, 0},
        {"SpinUp", [&] { cd.SpinUp(&s); }, {0x1B, 0, 0, 0, 1, 0}, ScsiDirection::kNone, 0},
        {"SpinDown", [&] { cd.SpinDown(&s); }, {0x1B, 0, 0, 0, 0, 0}, ScsiDirection::kNone, 0},
        {"StopPlay", [&] { cd.StopPlay(&s); }, {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ScsiDirection::kNone, 0},
        {"PausePlay", [&] { cd.PausePlay(&s); }, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ScsiDirection::kNone, 0},
        {"ResumePlay", [&] { cd.ResumePlay(&s); }, {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}, ScsiDirection::kNone, 0},
        {"PlayAudio", [&] { cd.PlayAudio(0x00010203, 0x0405, &s); }, {0x45, 0, 0, 1, 2, 3, 0, 4, 5, 0}, ScsiDirection::kNone, 0},
        {"GetAudioTrackLBA", [&] { cd.GetAudioTrackLBA(3, &lba, &s); }, {0x43, 0, 0, 0, 0, 0, 3, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
        {"ReadBlocks", [&] { cd.ReadBlocks(b, 4096, 0x00ABCDEF, 2, &s); }, {0x28, 0, 0, 0xAB, 0xCD, 0xEF, 0, 0, 2, 0}, ScsiDirection::kIn, 4096},
        {"ReadDVDBlocks", [&] { dvd.ReadDVDBlocks(b, 2048, 7, 1, &s); }, {0x28, 0, 0, 0, 0, 7, 0, 0, 1, 0}, ScsiDirection::kIn, 2048},
        {"SetCDSpeed", [&] { cd.SetCDSpeed(b, 28, 0xFF, &s); }, {0xBB, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0}, ScsiDirection::kIn, 28},
        {"ReadDiscInformation", [&] { cd.ReadDiscInformation(b, 0x0122, &s); }, {0x51, 0, 0, 0, 0, 0, 0, 0x01, 0x22, 0, 0, 0}, ScsiDirection::kIn, 0x122},
        {"GetEventStatusNotification", [&] { cd.GetEventStatusNotification(b, 8, 0x10, &s); }, {0x4A, 0, 0, 0, 0x10, 0, 0, 0, 8, 0, 0, 0}, ScsiDirection::kIn, 8},
        {"ReadDVDStructure", [&] { dvd.ReadDVDStructure(b, 0x0804, 1, 0, &s); }, {0xAD, 0, 0, 0, 0, 0, 0, 1, 0x08, 0x04, 0, 0}, ScsiDirection::kIn, 0x804},
        {"PD VerifyBlocks", [&] { pd.VerifyBlocks(0x01020304, 0x0506, &s); }, {0x2F, 0, 1, 2, 3, 4, 0, 5, 6, 0}, ScsiDirection::kNone, 0},
        {"PD WriteBlocks", [&] { pd.WriteBlocks(b, 2048, 9, 1, &s); }, {0x2A, 0, 0, 0, 0, 9, 0, 0, 1, 0}, ScsiDirection::kOut, 2048},
        {"PD IsWriteProtected", [&] { pd.IsWriteProtected(&flag, &s); }, {0x1A, 0x08, 0, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
    };
    for (const auto& c : cases) {
        // The record is emptied for each row, so the size check below means that this one call
        // sent one command, with no retry and no extra sense request.
        bus().clear_sent();
        c.run();
        auto all = sent();
        // Must be an ASSERT: with nothing sent, the checks below would index an empty list.
        ASSERT_EQ(all.size(), 1u) << c.name;
        EXPECT_EQ(all[0].cdb, c.cdb) << c.name;
        // A command that moves no bytes is expected to have no direction, whatever the row says,
        // so the length decides first.
        EXPECT_EQ(all[0].direction, c.length ? c.direction : ScsiDirection::kNone) << c.name;
        EXPECT_EQ(all[0].length, c.length) << c.name;
        EXPECT_EQ(all[0].timeout_seconds, 30u) << c.name;
    }
}

// Checks that unusable arguments are turned down before a command is built. The short buffers miss
// by a single byte: 2047 for one block of 2048, 4095 for two of them, and 511 for one 512-byte
// block on the PD unit.
TEST_F(OpticalClasses, BadArgumentsSendNothing) {
    VslCDROM cd(0, 0, 0, 5);
    VslPDCDROM pd(0, 5, 1, 7);
    unsigned char b[4096];
    // Each call takes the sense area as a parameter so that the loop can hand it a freshly filled
    // one.
    const std::vector<std::pair<const char*, std::function<int(SENSE_AREA*)>>> refused = {
        {"ReadBlocks 2,047 bytes", [&](SENSE_AREA* s) { return cd.ReadBlocks(b, 2047, 0, 1, s); }},
        {"ReadBlocks null", [&](SENSE_AREA* s) { return cd.ReadBlocks(nullptr, 2048, 0, 1, s); }},
        {"ReadDVDBlocks short", [&](SENSE_AREA* s) { return cd.ReadDVDBlocks(b, 4095, 0, 2, s); }},
        {"Inquiry", [&](SENSE_AREA* s) { return cd.Inquiry(nullptr, 36, false, 0, s); }},
        {"GetCapabilitiesPage", [&](SENSE_AREA* s) { return cd.GetCapabilitiesPage(nullptr, 255, s); }},
        {"ModeSelect", [&](SENSE_AREA* s) { return cd.ModeSelect(nullptr, 8, s); }},
        {"ModeSense", [&](SENSE_AREA* s) { return cd.ModeSense(nullptr, 8, 0x2A, false, 0, s); }},
        {"ReadTableOfContents", [&](SENSE_AREA* s) { return cd.ReadTableOfContents(nullptr, 12, 0, 1, s); }},
        {"RequestSense", [&](SENSE_AREA* s) { return cd.RequestSense(nullptr, 18, s); }},
        {"ReadCapacity", [&](SENSE_AREA* s) { return cd.ReadCapacity(nullptr, s); }},
        {"GetAudioTrackLBA", [&](SENSE_AREA* s) { return cd.GetAudioTrackLBA(1, nullptr, s); }},
        {"SetCDSpeed", [&](SENSE_AREA* s) { return cd.SetCDSpeed(nullptr, 28, 1, s); }},
        {"ReadDiscInformation", [&](SENSE_AREA* s) { return cd.ReadDiscInformation(nullptr, 34, s); }},
        {"GetEventStatusNotification", [&](SENSE_AREA* s) { return cd.GetEventStatusNotification(nullptr, 8, 0x10, s); }},
        {"PD WriteBlocks", [&](SENSE_AREA* s) { return pd.WriteBlocks(nullptr, 2048, 0, 1, s); }},
        {"PD IsWriteProtected", [&](SENSE_AREA* s) { return pd.IsWriteProtected(nullptr, s); }},
        {"PD ReadBlocks 511 bytes", [&](SENSE_AREA* s) { return pd.ReadBlocks(b, 511, 0, 1, s); }},
    };
    for (const auto& [name, call] : refused) {
        // Filled with 0x77 for each row, so a 0x55 found afterwards was written by this call and
        // is not left over from the row before.
        SENSE_AREA s = scsitest::Filled(0x77);
        EXPECT_EQ(call(&s), ZVX_SCSI_ERROR) << name;
        EXPECT_EQ(s.asc, 0x55) << name;
    }
    // Nothing clears the record during the loop, so one check at the end covers all the rows.
    EXPECT_TRUE(sent().empty());
    // One block of 2,048 bytes is exactly enough.
    EXPECT_EQ(cd.ReadBlocks(b, 2048, 0, 1, nullptr), ZVX_SCSI_DONE);
    // The call above passes no sense area: a null pointer there is accepted, unlike a null data
    // buffer.
    EXPECT_EQ(sent().back().cdb, (Bytes{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    // The PD medium's blocks are 512 bytes.
    EXPECT_EQ(pd.ReadBlocks(b, 1024, 7, 2, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(sent().back().cdb, (Bytes{0x28, 0, 0, 0, 0, 7, 0, 0, 2, 0}));
    // Two blocks of 512 bytes make 1024. The same buffer would be too short for even one block of
    // the 2048-byte reader class.
    EXPECT_EQ(sent().back().length, 1024u);
}

// Walks one mixed disc through its capacity, contents, reads, audio play and drive pages. The
// sense area is reused, so its checks have to follow directly after the call that failed.
TEST_F(OpticalClasses, DiscsAnswerWhatTheyHold) {
    VslCDROM cd(0, 0, 0, 5);
    SENSE_AREA s{};
    EXPECT_EQ(cd.GetBlockSize(&s), 2048u);
    EXPECT_EQ(cd.GetTotalBlocks(&s), 200000u);
    // A data track, then three audio tracks from block 100,000 on.
    unsigned char toc[255] = {};
    // Format 0, starting at track 1. The reply has a 4-byte header, with the first and last track
    // numbers in bytes 2 and 3, followed by 8-byte track entries. Byte 1 of an entry holds the
    // control bits, so track 1 is checked at 4 + 1 = 5 and track 2 at 4 + 8 + 1 = 13.
    ASSERT_EQ(cd.ReadTableOfContents(toc, sizeof toc, 0, 1, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(toc[2], 1);
    EXPECT_EQ(toc[3], 4);
    EXPECT_EQ(toc[5] & 0x04, 0x04) << "track 1 holds data";
    EXPECT_EQ(toc[13] & 0x04, 0x00) << "track 2 is audio";
    // The lead-out follows the four tracks as a fifth entry, at 4 + 4 * 8 = 36. Its address starts
    // 4 bytes further on, at 40, and equals the disc's block count because it is the first address
    // after the last track.
    EXPECT_EQ(be32(toc + 4 + 4 * 8 + 4), 200000u) << "the lead-out";
    uint32_t lba = 1;
    EXPECT_EQ(cd.GetAudioTrackLBA(2, &lba, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(lba, 100000u);
    // A missing track fails and gives address 0.
    lba = 1;
    EXPECT_EQ(cd.GetAudioTrackLBA(9, &lba, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(lba, 0u);
    // 0x24, an invalid field in the command block, is the answer to a command that was sent.
    // Arguments the class itself refuses give 0x55.
    EXPECT_EQ(s.asc, 0x24);

    // Reads: data blocks carry their address; an audio block is the wrong mode.
    unsigned char b[4096] = {};
    EXPECT_EQ(cd.ReadBlocks(b, sizeof b, 0x1234, 2, &s), ZVX_SCSI_DONE);
    // The address is stored low byte first, so 0x34 and 0x12 join to 0x1234. The next block begins
    // 2048 bytes later and must carry the following address, which shows that both blocks were
    // read.
    EXPECT_EQ(b[0] | b[1] << 8, 0x1234);
    EXPECT_EQ(b[2048] | b[2049] << 8, 0x1235);
    EXPECT_EQ(cd.ReadBlocks(b, 2048, 100000, 1, &s), ZVX_SCSI_ERROR);
    // Copies the sense key and the two bytes after it in one go. This relies on key, asc and ascq
    // lying next to each other in SENSE_AREA, in that order.
    EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 3), (Bytes{0x05, 0x64, 0x00}));

    // Audio play on an audio track, pause and resume, stop.
    EXPECT_EQ(cd.PlayAudio(0, 75, &s), ZVX_SCSI_ERROR) << "a data track does not play";
    // The refused play above must not have started anything, or this pause would succeed.
    EXPECT_EQ(cd.PausePlay(&s), ZVX_SCSI_ERROR) << "nothing plays";
    EXPECT_EQ(cd.PlayAudio(100000, 750, &s), ZVX_SCSI_DONE);
    // Reaches into the simulated drive, so play state is checked where it is kept and not through
    // another command.
    auto* t = target<sim::CdRomTarget>(0, 0, 0, 0);
    EXPECT_EQ(t->play_start(), 100000u);
    EXPECT_EQ(cd.PausePlay(&s), ZVX_SCSI_DONE);
    EXPECT_TRUE(t->paused());
    EXPECT_EQ(cd.ResumePlay(&s), ZVX_SCSI_DONE);
    EXPECT_FALSE(t->paused());
    EXPECT_EQ(cd.StopPlay(&s), ZVX_SCSI_DONE);
    EXPECT_EQ(t->play_count(), 0u);

    // The capabilities page after its 8-byte header; a pressed disc's status.
    unsigned char page[255] = {};
    ASSERT_EQ(cd.GetCapabilitiesPage(page, sizeof page, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(page[8], 0x2A);
    // Byte 4 of the page itself, since the page begins at index 8.
    EXPECT_EQ(page[12], 0x71);
    unsigned char info[34] = {};
    ASSERT_EQ(cd.ReadDiscInformation(info, sizeof info, &s), ZVX_SCSI_DONE);
    // 0x0E is 1110 in binary: the low two bits, 10, mean a complete disc, and the next two, 11, a
    // complete last session.
    EXPECT_EQ(info[2], 0x0E);
    unsigned char config[64] = {};
    ASSERT_EQ(cd.GetConfiguration(config, sizeof config, 0, 0, &s), ZVX_SCSI_DONE);
    // The current profile sits in bytes 6 and 7 of the reply header, high byte first.
    EXPECT_EQ(config[6] << 8 | config[7], 0x08) << "CD-ROM profile";
}

TEST_F(OpticalClasses, DvdStructureAndCopyProtection) {
    VslDVDROM dvd(0, 1, 0, 5);
    // The DVD class on the CD drive. The class sends the command as usual, so the refusal comes
    // from the drive and its disc.
    VslDVDROM cd(0, 0, 0, 5);
    SENSE_AREA s{};
    unsigned char b[4096] = {};
    EXPECT_EQ(dvd.ReadDVDStructure(b, 256, 0, 0, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(cd.ReadDVDStructure(b, 256, 0, 0, &s), ZVX_SCSI_ERROR) << "a CD has no DVD structure";
    EXPECT_EQ(s.asc, 0x30);
    EXPECT_EQ(dvd.ReadDVDStructure(b, 8, 1, 0, &s), ZVX_SCSI_DONE);
    // The structure data begins after a 4-byte header, so this is its first byte.
    EXPECT_EQ(b[4], 1) << "a protection system";
    // Block 70 is the one the description marks as protected. Block 71 is read right after it to
    // show that the fault does not spread to its neighbour.
    EXPECT_EQ(dvd.ReadBlocks(b, 2048, 70, 1, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 3), (Bytes{0x05, 0x6F, 0x03}));
    EXPECT_EQ(dvd.ReadBlocks(b, 2048, 71, 1, &s), ZVX_SCSI_DONE);
    unsigned char config[64] = {};
    ASSERT_EQ(dvd.GetConfiguration(config, sizeof config, 0, 0, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(config[6] << 8 | config[7], 0x10) << "DVD-ROM profile";
}

TEST_F(OpticalClasses, TrayAndMediaEvents) {
    VslCDROM cd(0, 0, 0, 5);
    VslCDROM empty(0, 3, 0, 5);
    SENSE_AREA s{};
    EXPECT_EQ(empty.TestUnitReady(&s), ZVX_SCSI_ERROR);
    EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 3), (Bytes{0x02, 0x3A, 0x00}));
    // The count is the return value itself, so a failed call can only show as 0.
    EXPECT_EQ(empty.GetTotalBlocks(&s), 0u);
    unsigned char toc[12];
    EXPECT_EQ(empty.ReadTableOfContents(toc, sizeof toc, 0, 1, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(s.asc, 0x3A);

    unsigned char ev[8] = {};
    // 0x10 asks for the media class of events. After a 4-byte header, byte 4 holds the event and
    // byte 5 the state of tray and medium. The first poll shows the state before anything has
    // changed.
    ASSERT_EQ(cd.GetEventStatusNotification(ev, sizeof ev, 0x10, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(ev[4], 0) << "no change yet";
    EXPECT_EQ(ev[5], 0x02) << "a medium, tray closed";
    EXPECT_EQ(cd.EjectMedia(&s), ZVX_SCSI_DONE);
    EXPECT_EQ(cd.TestUnitReady(&s), ZVX_SCSI_ERROR);
    // The failed ready test in between does not use up the event: the removal is still waiting for
    // this poll.
    ASSERT_EQ(cd.GetEventStatusNotification(ev, sizeof ev, 0x10, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(ev[4], 3) << "medium removal";
    EXPECT_EQ(ev[5], 0x01) << "tray open";
    EXPECT_EQ(cd.LoadMedia(&s), ZVX_SCSI_DONE);
    ASSERT_EQ(cd.GetEventStatusNotification(ev, sizeof ev, 0x10, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(ev[4], 2) << "new medium";
    // Nothing happens between this poll and the last, so the event must be gone. A caller that
    // drops a reply loses the event with it.
    ASSERT_EQ(cd.GetEventStatusNotification(ev, sizeof ev, 0x10, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(ev[4], 0) << "an event is reported once";
    EXPECT_EQ(cd.TestUnitReady(&s), ZVX_SCSI_DONE);
}

TEST_F(OpticalClasses, PdHalfIsWriteProtectedAndVerifies) {
    VslPDCDROM pd(0, 5, 1, 7);
    SENSE_AREA s{};
    // Starts as false so that true must come from the drive. Protection is reported through this
    // flag, while the call itself succeeds.
    bool protect = false;
    EXPECT_EQ(pd.IsWriteProtected(&protect, &s), ZVX_SCSI_DONE);
    EXPECT_TRUE(protect);
    EXPECT_EQ(pd.VerifyBlocks(0, 16, &s), ZVX_SCSI_DONE);
}

}  // namespace
