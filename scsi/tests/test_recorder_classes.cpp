// The recorder classes: each class's command blocks where they differ, the
// failure values of the getters, and a recorder that blanks, writes,
// closes and reads back a simulated disc.
#include <functional>

#include "scsi_test.h"
#include "sim/scsi_cdrom.h"

namespace {

using scsitest::Bytes;
using plat::ScsiDirection;

// Recorder objects of several classes act on simulated discs in different states: rewritable,
// write-once, closed, pressed. One test compares the command blocks the classes send, another the
// values getters leave behind on failure, and the rest follow a disc through blanking, writing and
// closing. Objects of different classes may share a unit, so the state of the disc belongs to the
// drive and a change made through one object is seen through the others. Target 9 is left out of
// the description on purpose of the failure test, where no unit may answer.
const std::string kRecorderMachine = scsitest::Machine(R"(
scsi-adapter 0
scsi-unit 0:0:0:0 recorder "VASTEL" "VS-RW52" "1.00" disc=cd-rw written=100
scsi-unit 0:0:1:0 recorder "VASTEL" "VS-DVD+RW8" "1.00" disc=dvd+rw blocks=10000
scsi-unit 0:0:2:0 recorder "VASTEL" "VS-DVD-RW8" "1.00" disc=dvd-r blocks=10000
scsi-unit 0:0:3:0 recorder "VASTEL" "VS-RW52" "1.00" disc=cd-r closed=yes written=500
scsi-unit 0:0:4:0 cdrom "VASTEL" "VS-CD48" "1.10"
scsi-unit 0:0:5:0 recorder "VASTEL" "VS-RW52" "1.00" disc=data
)");

class RecorderClasses : public scsitest::ScsiTest {
protected:
    void SetUp() override {
        ScsiTest::SetUp();
        Use(kRecorderMachine);
    }
};

// The classes are paired on the same units, so a different command block for the same operation
// comes from the class and not from the drive. As results are ignored, a row passes even if the
// disc cannot take the command.
TEST_F(RecorderClasses, CommandBlocksDifferWhereTheClassesDo) {
    VslCDRWM cd(0, 0, 0, 5);
    VslCombo combo(0, 0, 0, 5);
    VslDVDRWM ram(0, 1, 0, 5);
    VslDVDPLUSR plus(0, 1, 0, 5);
    VslDVDRW dash(0, 2, 0, 5);
    static unsigned char b[8192];
    SENSE_AREA s{};
    uint32_t value = 0;
    unsigned char byte = 0;
    unsigned short first = 0, last = 0;
    bool flag = false;
    SessionStatus session{};
    DiscStatus disc{};
    // The same disc information request in a 12-byte and a 10-byte block. The vectors are compared
    // with their length, so a class that changes from one form to the other fails its row.
    const Bytes rdi12 = {0x51, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0};
    const Bytes rdi10 = {0x51, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0};
    // Rows that give no timeout expect 30 seconds. Two rows give their own: 1800 for a VslDVDRWM
    // write and 3600 for a blank. In the format row, both flags and code 1 make 0x19 in byte 1,
    // and 0x0203 fills bytes 3 and 4.
    const struct {
        const char* name;
        std::function<void()> run;
        Bytes cdb;
        ScsiDirection direction;
        uint32_t length;
        uint32_t timeout = 30;
    } cases[] = {
        {"CDRWM WriteBlocks", [&] { cd.WriteBlocks(b, 2048, 0x0102, 1, &s); }, {0x2A, 0, 0, 0, 1, 2, 0, 0, 1, 0}, ScsiDirection::kOut, 2048},
        {"DVDRWM WriteBlocks", [&] { ram.WriteBlocks(b, 2048, 5, 1, &s); }, {0x2A, 0, 0, 0, 0, 5, 0, 0, 1, 0}, ScsiDirection::kOut, 2048, 1800},
        {"DVDPLUSR WriteBlocks", [&] { plus.WriteBlocks(b, 2048, 5, 1, &s); }, {0x2A, 0x08, 0, 0, 0, 5, 0, 0, 1, 0}, ScsiDirection::kOut, 2048},
        {"DVDRW WriteBlocks", [&] { dash.WriteBlocks(b, 2048, 0, 1, &s); }, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, ScsiDirection::kOut, 2048},
        {"Blank", [&] { cd.Blank(0x01, 0x00000203, &s); }, {0xA1, 0x01, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0}, ScsiDirection::kNone, 0, 3600},
        {"IsDiscErasable", [&] { cd.IsDiscErasable(&flag, &s); }, rdi12, ScsiDirection::kIn, 255},
        {"GetLastSessionStatus", [&] { ram.GetLastSessionStatus(&session, &s); }, rdi12, ScsiDirection::kIn, 255},
        {"GetDiscStatus", [&] { plus.GetDiscStatus(&disc, &s); }, rdi12, ScsiDirection::kIn, 255},
        {"GetLastTrackInLastSession", [&] { cd.GetLastTrackInLastSession(&byte, &s); }, rdi12, ScsiDirection::kIn, 255},
        {"DVDRW GetLastTrackInLastSession", [&] { dash.GetLastTrackInLastSession(&last, &s); }, rdi10, ScsiDirection::kIn, 255},
        {"DVDRW GetFirstTrackInLastSession", [&] { dash.GetFirstTrackInLastSession(&first, &s); }, rdi10, ScsiDirection::kIn, 255},
        {"DVDPLUSR GetFirstAndLast", [&] { plus.GetFirstAndLastTrackInLastSession(&first, &last, &s); }, rdi10, ScsiDirection::kIn, 255},
        {"GetTracksNextWritableAddress", [&] { cd.GetTracksNextWritableAddress(0x01020304, &value, &s); }, {0x52, 1, 1, 2, 3, 4, 0, 0, 0xFF, 0, 0, 0}, ScsiDirection::kIn, 255},
        {"DVDRW GetTracksNextWritableAddress", [&] { dash.GetTracksNextWritableAddress(7, &value, &s); }, {0x52, 1, 0, 0, 0, 1, 0, 0, 0x20, 0, 0, 0}, ScsiDirection::kIn, 255},
        {"DVDPLUSR GetTracksNextWritableAddress", [&] { plus.GetTracksNextWritableAddress(b, 40, 2, &s); }, {0x52, 1, 0, 0, 0, 2, 0, 0, 40, 0, 0, 0}, ScsiDirection::kIn, 40},
        {"GetTracksFreeBlocks", [&] { ram.GetTracksFreeBlocks(1, &value, &s); }, {0x52, 1, 0, 0, 0, 1, 0, 0, 0xFF, 0, 0, 0}, ScsiDirection::kIn, 255},
        {"GetTracksStartAddress", [&] { dash.GetTracksStartAddress(1, &value, &s); }, {0x52, 1, 0, 0, 0, 1, 0, 0, 0xFF, 0, 0, 0}, ScsiDirection::kIn, 255},
        {"ReserveTrackRZone", [&] { dash.ReserveTrackRZone(0x0A0B0C0D, &value, &s); }, {0x53, 1, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0xFF, 0, 0, 0}, ScsiDirection::kIn, 255},
        {"ReadTrackInformation", [&] { cd.ReadTrackInformation(1, b, 0x0124, &s); }, {0x52, 1, 0, 0, 0, 1, 0, 0x01, 0x24, 0, 0, 0}, ScsiDirection::kIn, 0x124},
        {"GetWriteParametersPage", [&] { cd.GetWriteParametersPage(b, 255, &s); }, {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
        {"SynchronizeCache", [&] { cd.SynchronizeCache(0x10, 0x20, &s); }, {0x35, 0, 0, 0, 0, 0x10, 0, 0, 0x20, 0, 0, 0}, ScsiDirection::kNone, 0},
        {"CloseTrackSession", [&] { plus.CloseTrackSession(2, 0x0102, &s); }, {0x5B, 0, 2, 0, 1, 2, 0, 0, 0, 0}, ScsiDirection::kNone, 0},
        {"DVDRW ModeSense", [&] { dash.ModeSense(b, 255, 0x2A, true, 1, &s); }, {0x5A, 0x08, 0x6A, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0}, ScsiDirection::kIn, 255},
        {"DVDRWM ModeSense", [&] { ram.ModeSense(b, 255, 0x2A, true, 1, &s); }, {0x5A, 0x08, 0x6A, 0, 0, 0, 0, 0, 0xFF, 0}, ScsiDirection::kIn, 255},
        {"DVDRW ModeSelect", [&] { dash.ModeSelect(b, 0x1C, &s); }, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x1C, 0, 0, 0}, ScsiDirection::kOut, 0x1C},
        {"Combo SetCDSpeed", [&] { combo.SetCDSpeed(b, 28, 8, &s); }, {0xBB, 0, 0, 8, 0, 8, 0, 0, 0, 0}, ScsiDirection::kIn, 28},
        {"Combo ReadDVDStructure", [&] { combo.ReadDVDStructure(b, 8, 1, 0, &s); }, {0xAD, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0, 0}, ScsiDirection::kIn, 8},
        {"FmtUntDVD_PLUS_RW", [&] { plus.FmtUntDVD_PLUS_RW(0x01, true, true, 0x0203, &s); }, {0x04, 0x19, 0, 2, 3, 0}, ScsiDirection::kOut, 12},
        {"GetMediaBGFormat", [&] { plus.GetMediaBGFormat(&byte, &s); }, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, ScsiDirection::kIn, 34},
    };
    for (const auto& c : cases) {
        bus().clear_sent();
        c.run();
        auto all = sent();
        // Stops the test here if the count is wrong, since the lines below index the first
        // command.
        ASSERT_EQ(all.size(), 1u) << c.name;
        EXPECT_EQ(all[0].cdb, c.cdb) << c.name;
        EXPECT_EQ(all[0].direction, c.length ? c.direction : ScsiDirection::kNone) << c.name;
        EXPECT_EQ(all[0].length, c.length) << c.name;
        EXPECT_EQ(all[0].timeout_seconds, c.timeout) << c.name;
    }
    // The format parameter list: a header of length 8, all blocks, type 26h, 1.
    bus().clear_sent();
    plus.FmtUntDVD_PLUS_RW(0, false, true, 0, &s);
    // The format type is stored shifted left by two bits, so 26h appears as 0x98. The list is 12
    // bytes long: the 4-byte header plus the 8 bytes its length field announces.
    EXPECT_EQ(sent().back().data_out, (Bytes{0, 0, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0x98, 0, 0, 1}));
}

// Getters write their result even when the command fails, and a caller may depend on those values.
// They lean to the cautious side: the disc counts as complete and the free space as 0, so nobody
// who skips the result code finds room to write.
TEST_F(RecorderClasses, GettersKeepTheirFailureValues) {
    VslCDRWM none(0, 9, 0, 5);  // no unit answers
    VslDVDRW dash_none(0, 9, 0, 5);
    SENSE_AREA s{};
    // Starts out different from the expected kDiscComplete, so the check proves that the failed
    // call wrote to it.
    DiscStatus disc = kDiscEmpty;
    SessionStatus session = kSessionEmpty;
    uint32_t value = 7;
    unsigned char byte = 7;
    // Only success is ruled out, so the test does not depend on which failure code a missing unit
    // gives.
    EXPECT_NE(none.GetDiscStatus(&disc, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(disc, kDiscComplete);
    EXPECT_NE(none.GetLastSessionStatus(&session, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(session, kSessionComplete);
    EXPECT_NE(none.GetTracksNextWritableAddress(1, &value, &s), ZVX_SCSI_DONE);
    // 0 could not mark a failure here, because it is a real answer: the next writable address of a
    // blank disc is 0.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_NE(none.GetTracksStartAddress(1, &value, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_NE(none.GetTracksFreeBlocks(1, &value, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(value, 0u);
    EXPECT_NE(none.GetLastTrackInLastSession(&byte, &s), ZVX_SCSI_DONE);
    // Track numbers begin at 1, so 0 cannot be mistaken for a track.
    EXPECT_EQ(byte, 0);
    EXPECT_NE(dash_none.ReserveTrackRZone(1, &value, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    unsigned short a = 1, b = 1;
    // One null pointer is enough for a refusal, even though the other is good. The result is the
    // plain error with 0x55, not the failure of a unit that does not answer.
    EXPECT_EQ(dash_none.GetFirstAndLastTrackInLastSession(nullptr, &b, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(s.asc, 0x55);
    EXPECT_NE(dash_none.GetFirstAndLastTrackInLastSession(&a, &b, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    // A pressed disc's byte 2 of 0Eh: complete disc, complete session.
    VslCDRWM pressed(0, 4, 0, 5);
    EXPECT_EQ(pressed.GetDiscStatus(&disc, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(disc, kDiscComplete);
    EXPECT_EQ(pressed.GetLastSessionStatus(&session, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(session, kSessionComplete);
    // Starts as true, so false has to come from the reply. Bit 4 of byte 2 marks an erasable disc,
    // and 0x0E does not have it.
    bool erasable = true;
    EXPECT_EQ(pressed.IsDiscErasable(&erasable, &s), ZVX_SCSI_DONE);
    EXPECT_FALSE(erasable);
}

// One disc goes through its whole life, and each stage needs the one before it: the blank makes
// room for the writes, and the writes give the close something to finish.
TEST_F(RecorderClasses, ACdRwIsBlankedWrittenClosedAndReadBack) {
    VslCDRWM cd(0, 0, 0, 5);
    auto* t = target<sim::CdRecorderTarget>(0, 0, 0, 0);
    SENSE_AREA s{};
    DiscStatus disc{};
    SessionStatus session{};
    bool erasable = false;
    uint32_t nwa = 0, free_blocks = 0;
    EXPECT_EQ(cd.IsDiscErasable(&erasable, &s), ZVX_SCSI_DONE);
    EXPECT_TRUE(erasable);
    EXPECT_EQ(cd.GetDiscStatus(&disc, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(disc, kDiscIncomplete);
    EXPECT_EQ(cd.GetTracksNextWritableAddress(1, &nwa, &s), ZVX_SCSI_DONE);
    // The disc starts with 100 blocks written, 0 to 99, so the next free one is 100. It is also
    // why the status above is incomplete and not empty.
    EXPECT_EQ(nwa, 100u);

    EXPECT_EQ(cd.Blank(0x01, 0, &s), ZVX_SCSI_DONE);
    // Read from the simulated drive itself, to show that the blank was carried out once and not
    // merely accepted.
    EXPECT_EQ(t->blanked(), 1u);
    EXPECT_EQ(cd.GetDiscStatus(&disc, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(disc, kDiscEmpty);
    EXPECT_EQ(cd.GetLastSessionStatus(&session, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(session, kSessionEmpty);
    EXPECT_EQ(cd.GetTracksNextWritableAddress(1, &nwa, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(nwa, 0u);
    EXPECT_EQ(cd.GetTracksFreeBlocks(1, &free_blocks, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(free_blocks, 359847u);

    // Writes go at the next writable address only.
    static unsigned char out[4096], in[4096];
    // The cast keeps the low 8 bits: byte 40 is 40 * 7 + 3 = 283, stored as 27. The input buffer
    // starts as zeros, so the later comparison can only match if the read filled it.
    for (size_t i = 0; i < sizeof out; ++i) out[i] = static_cast<unsigned char>(i * 7 + 3);
    EXPECT_EQ(cd.WriteBlocks(out, sizeof out, 5, 2, &s), ZVX_SCSI_ERROR);
    // Address 5 is refused because the blank disc expects 0. The refused write must leave that
    // address alone, or the write at 0 that follows would fail as well.
    EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 3), (Bytes{0x05, 0x21, 0x02}));
    EXPECT_EQ(cd.WriteBlocks(out, sizeof out, 0, 2, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(cd.GetTracksNextWritableAddress(1, &nwa, &s), ZVX_SCSI_DONE);
    // Two blocks of 2048 bytes were written from address 0, so the next write belongs at 2.
    EXPECT_EQ(nwa, 2u);
    EXPECT_EQ(cd.SynchronizeCache(0, 0, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(cd.ReadBlocks(in, sizeof in, 0, 2, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(Bytes(in, in + sizeof in), Bytes(out, out + sizeof out));
    // Block 2 is the next writable one and holds nothing yet, so reading it fails rather than
    // returning zeros.
    EXPECT_EQ(cd.ReadBlocks(in, 2048, 2, 1, &s), ZVX_SCSI_ERROR) << "nothing is recorded there";
    EXPECT_EQ(cd.GetTotalBlocks(&s), 2u) << "the two blocks recorded";

    // Another class on the same unit closes the disc. The first object and the drive pointer then
    // see the change, since neither keeps a copy of the disc's state.
    VslDVDPLUSR plus(0, 0, 0, 5);
    EXPECT_EQ(plus.CloseTrackSession(2, 0, &s), ZVX_SCSI_DONE);
    EXPECT_TRUE(t->closed());
    EXPECT_EQ(cd.GetDiscStatus(&disc, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(disc, kDiscComplete);
    // Address 2 is where the next write would have gone, so the refusal is due to the close and
    // not to a wrong address.
    EXPECT_EQ(cd.WriteBlocks(out, 2048, 2, 1, &s), ZVX_SCSI_ERROR) << "a closed disc takes no more";
}

// Covers the discs that refuse changes, then two DVD types whose classes handle addresses in their
// own way.
TEST_F(RecorderClasses, WriteOnceAndPressedDiscsCannotBeBlankedAndDvdPlusRwFormats) {
    VslCDRWM closed(0, 3, 0, 5);
    VslCDRWM pressed(0, 5, 0, 5);  // a recorder holding a pressed disc
    SENSE_AREA s{};
    EXPECT_EQ(closed.Blank(0, 0, &s), ZVX_SCSI_ERROR);
    // 0x30 reports an unsuitable medium. The command did reach the drive, which turned it down
    // because a write-once disc cannot be blanked.
    EXPECT_EQ(s.asc, 0x30);
    static unsigned char b[2048];
    EXPECT_EQ(pressed.WriteBlocks(b, sizeof b, 0, 1, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(Bytes(&s.sense_key, &s.sense_key + 3), (Bytes{0x05, 0x30, 0x05}));

    VslDVDPLUSR plus(0, 1, 0, 5);
    // Starts at 9, a value the checks do not expect, so the 3 below was stored by the call.
    unsigned char status = 9;
    EXPECT_EQ(plus.FmtUntDVD_PLUS_RW(0x01, false, true, 0, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(plus.GetMediaBGFormat(&status, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(status, 3);
    // A DVD+RW takes writes anywhere; its track information fills the buffer.
    EXPECT_EQ(plus.WriteBlocks(b, sizeof b, 4000, 1, &s), ZVX_SCSI_DONE);
    unsigned char info[40] = {};
    EXPECT_EQ(plus.GetTracksNextWritableAddress(info, sizeof info, 1, &s), ZVX_SCSI_DONE);
    // This class hands back the raw track information instead of a single address, and byte 2 is
    // the track number asked for.
    EXPECT_EQ(info[2], 1);
    // A DVD-R asks track 1 whatever it is told.
    VslDVDRW dash(0, 2, 0, 5);
    uint32_t nwa = 7;
    // Track 99 does not exist on this disc. The call succeeds because the class puts 1 into the
    // command block, and the address is 0 as nothing has been written yet.
    EXPECT_EQ(dash.GetTracksNextWritableAddress(99, &nwa, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(nwa, 0u);
    unsigned short first = 9, last = 9;
    EXPECT_EQ(dash.GetFirstAndLastTrackInLastSession(&first, &last, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(first, 1);
    // An unwritten disc still reports one track, so first and last are both 1. Both variables
    // started at 9.
    EXPECT_EQ(last, 1);
}

}  // namespace
