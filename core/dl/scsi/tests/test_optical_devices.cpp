// The optical reader devices on simulated machines: discovery into CD-ROM
// and DVD-ROM devices with their inventory and configuration items, the
// read rule with its accepted sense codes and retries, the wait loop, and
// the core read tests on good and bad discs.
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dl_param_area.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "scsi_audio_power.h"
#include "scsi_auto_insert.h"
#include "scsi_blank_media.h"
#include "scsi_fixture.h"
#include "scsi_library.h"
#include "scsi_one_third_access.h"
#include "scsi_optical_device.h"
#include "scsi_plusr_stamp.h"
#include "scsi_plusr_wrc.h"
#include "scsi_plux872.h"
#include "scsi_read_dvd.h"
#include "scsi_recorder_device.h"
#include "scsi_seq_read.h"
#include "scsi_sequential_rwc.h"
#include "scsi_test_base.h"
#include "scsi_track_wrc.h"
#include "scsi_unit_ready.h"
#include "sim/port_bus.h"
#include "sim/scsi_cdrom.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

// One recorder of each kind on adapter 1; the drive list names them.
const char kRecorders[] = R"(scsi-adapter 1
scsi-unit 1:0:0:0 recorder "VASTEL" "VS-CW52" "1.00" "RS0011" disc=cd-rw
scsi-unit 1:0:1:0 recorder "VASTEL" "VS-CMB24" "1.00" "RS0012" disc=cd-rw
scsi-unit 1:0:2:0 recorder "VASTEL" "VS-DRW8" "1.00" "RS0013" disc=dvd-rw
scsi-unit 1:0:3:0 recorder "MATSHITA" "DVD-RAM LF-D2" "1.00" "RS0014" disc=dvd-ram
scsi-unit 1:0:4:0 recorder "VASTEL" "VS-DPR16" "1.00" "RS0015" disc=dvd+r
)";

// Adapter 0 holds one CD-ROM and one DVD-ROM, so the helpers address them as targets 4 and 6. The
// mixed disc has 6000 blocks with audio from block 3000 on, which the tests use to provoke a
// wrong-mode read. Recorders go on adapter 1, so either set of lines can be appended without an
// address clash.
const char kMachine[] = R"(name test
memory 2M
scsi-adapter 0
scsi-unit 0:0:4:0 cdrom "VASTEL" "VS-CD48" "1.10" "CD48000004" disc=mixed blocks=6000
scsi-unit 0:0:6:0 cdrom "VASTEL" "VS-DVD16" "2.00" "DV16000006" disc=dvd blocks=9000
)";

// Each test calls Identify first, looks its devices up, launches their diagnostic tests, and then
// judges the result from three places: the returned verdict, the records in errors() and the
// command log of the simulated bus. Records pile up over the launches of one test, so the expected
// counts are running totals.
class OpticalDevices : public scsitest::ScsiFixture {
protected:
    void SetUp() override {
        ScsiFixture::SetUp();
        // Set after the base SetUp, so that the mixer check gives the same answer on each host,
        // whatever audio hardware it has.
        use_mixer_check([] { return false; });
    }
    // The machine of the file, identified; "DVD" in the DVD ROM list.
    void Identify(const std::string& extra = "") {
        // An entry is a fragment of the model name, not the whole of it: VS-DVD matches VS-DVD16,
        // and DVR is found in the middle of VS-DVR104. VS-CD48 matches no entry and ends as a
        // plain CD-ROM. The stream is a temporary, so the file is flushed and closed before
        // identify() runs.
        std::ofstream(file("drive.ini")) << "[DVD ROM]\nEntry1=VS-DVD\n[CD-RWM Drive]\nEntry1=VS-CW\n"
                                             "[DVD-RW Drive]\nEntry1=VS-DRW\nEntry2=DVR\n[DVD-RAM]\nEntry1=DVD-RAM\n"
                                             "[DVDplusR Drive]\nEntry1=VS-DPR\n[Combo Drive]\nEntry1=VS-CMB\n";
        // Dropping the library and the error records first lets one test identify several times
        // with different settings. Device pointers taken before such a call belong to the earlier
        // library, so callers look them up again.
        drop_library();
        errors_.DestroyRecords();
        use_machine_lines(kMachine + extra);
        // A fatal assertion leaves only this helper, not the calling test. After a failed
        // identification the test body still runs on and may report further failures.
        ASSERT_TRUE(identify());
    }
    // The test run unattended: true when it passed. The operator, when set,
    // answers its OK prompts; ok_prompts_ counts them.
    bool Launch(DiagnosticTest& test, fwtest::FrontEndDouble& front) {
        // With no operator set the front end answers by its own rules, which is the unattended
        // case. The operator stays installed for later launches of the same test.
        if (operator_) front.operate(WM_DL_PROMPT_OK, operator_);
        const Outcome out = launch(test, front);
        // Overwritten by each launch, not added to, so a test reads it straight after the launch
        // it means.
        ok_prompts_ = out.prompts.size();
        return out.passed;
    }
    // For tests that need only the verdict. The front end is gone on return, so a test that looks
    // at prompts or status lines passes its own.
    bool Launch(DiagnosticTest& test) {
        fwtest::FrontEndDouble front;
        return Launch(test, front);
    }
    // The target must be one of the optical readers on adapter 0. The cast result is dereferenced
    // unchecked, so any other number gives a null dereference instead of a test failure.
    sim::CdRomTarget& Drive(uint8_t target) {
        return *dynamic_cast<sim::CdRomTarget*>(sim_->scsi().unit({0, 0, target, 0}));
    }
    // Keeps the text items in the order of the record and passes over numeric ones, so an
    // "Expected" and "Found" pair can be compared as a list.
    static std::vector<std::string> Texts(VErrorClass* e) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < e->GetItemCount(); ++i)
            if (const Typeless* t = e->GetItem(i); t && t->kind == kTypelessText) out.push_back(t->text);
        return out;
    }
    // Operation code 0x1B is START STOP UNIT. In byte 4, bit 1 asks for tray movement and bit 0
    // for start: 0x02 therefore ejects, while 0x03 loads the tray and is not counted. The sum runs
    // over the units of both kinds, so clear the log first.
    int Ejects() {
        int n = 0;
        for (const auto& s : sim_->scsi().sent()) n += s.cdb[0] == 0x1B && (s.cdb[4] & 0x03) == 0x02;
        return n;
    }
    // Operation code 0x00 is TEST UNIT READY. Commands to any unit are counted, those of
    // identification included, so callers clear the log just before the call they measure.
    int TestUnitReadyCount() {
        int n = 0;
        for (const auto& s : sim_->scsi().sent()) n += s.cdb[0] == 0x00;
        return n;
    }

    // The commands of an operation code a unit received, oldest first.
    std::vector<std::vector<uint8_t>> Sent(uint8_t op, uint8_t adapter, uint8_t target) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& x : sim_->scsi().sent())
            if (x.cdb[0] == op && x.address.adapter == adapter && x.address.target == target) out.push_back(x.cdb);
        return out;
    }
    // The address is big-endian in bytes 2 to 5: 00 10 00 00 gives 0x00100000, which is 1048576.
    // The 10-byte reads and writes examined below keep it there.
    static uint32_t Lba(const std::vector<uint8_t>& cdb) {
        return uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5];
    }
    // As with Drive, the target must exist, here as a recorder on adapter 1. Recorders on adapter
    // 2 cannot be reached through this.
    sim::CdRecorderTarget& Recorder(uint8_t target) {
        return *dynamic_cast<sim::CdRecorderTarget*>(sim_->scsi().unit({1, 0, target, 0}));
    }
    // Searches by keyword among the devices of class T or derived from it, so RecorderDevice finds
    // a recorder of any kind. A miss is recorded as a failure and gives null, but the test goes
    // on, so a caller that uses the result directly relies on the keyword being there.
    template <class T>
    T* Device(const char* keyword) {
        for (T* d : devices_of<T>())
            if (std::strcmp(d->GetKeyword(), keyword) == 0) return d;
        ADD_FAILURE() << "no device " << keyword;
        return nullptr;
    }

    // The operator of every OK prompt of the next launches, when set.
    fwtest::FrontEndDouble::Operator operator_;
    size_t ok_prompts_ = 0;
};

TEST_F(OpticalDevices, DiscoveryMakesACdRomAndADvdDrive) {
    Identify();
    const auto cds = devices_of<CDROMDevice>();
    const auto dvds = devices_of<DVDDevice>();
    ASSERT_EQ(cds.size(), 1u);
    ASSERT_EQ(dvds.size(), 1u);
    EXPECT_STREQ(GetMsgEx(cds[0]->GetTitleHandle()), "CDROM 1");
    EXPECT_STREQ(cds[0]->GetKeyword(), "CDROM1");
    EXPECT_STREQ(GetMsgEx(cds[0]->GetDescriptionHandle()), "VASTEL VS-CD48");
    EXPECT_STREQ(GetMsgEx(dvds[0]->GetTitleHandle()), "DVDROM 1");
    EXPECT_STREQ(dvds[0]->GetKeyword(), "DVD1");
    // Both classes are handled through their common base, so one loop covers what they share. The
    // error family 66 opens the numbers of the records expected in the later tests, as in 660303,
    // and 5 is the SCSI peripheral type of CD and DVD drives.
    for (OpticalDevice* d : {static_cast<OpticalDevice*>(cds[0]), static_cast<OpticalDevice*>(dvds[0])}) {
        EXPECT_TRUE(d->IsBound());
        EXPECT_EQ(d->GetErrorFamily(), 66);
        EXPECT_EQ(d->GetDeviceTypeCode(), 5);
        EXPECT_EQ(d->GetMediaBlockSize(), 2048u);
        EXPECT_NE(test_of<TestUnitRdy>(d), nullptr);
        EXPECT_NE(test_of<SeqReadTest>(d), nullptr);
    }
    // The count comes from blocks=6000 in the machine lines, through the capacity the drive
    // reports.
    EXPECT_EQ(cds[0]->GetTotalBlocks(), 6000u);
    EXPECT_TRUE(dvds[0]->IsDVDMediaPresent());

    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "Model"), "VS-CD48");
    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "Firmware"), "1.10");
    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "ModelFirmware"), "VS-CD48/1.10");
    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "Type"), "CDROM");
    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "Controller"), "Primary");
    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "Position"), "Master");
    EXPECT_EQ(cfg("DVD ROM 1", "Type"), "DVDROM");
    char led[32] = {};
    // The saved value starts with the drive's adapter and target: 0 and 6 for unit 0:0:6:0. The
    // DVD+R recorder at 1:0:4:0 gives "1,4,0" in the same way.
    GetSavedZVXItemEx("Super LED Test", "DVDROM", led, sizeof led);
    EXPECT_STREQ(led, "0,6,0");

    const std::string inv = inventory(4, 0);
    // Only the presence of each text is checked, not its place, so the layout of the inventory may
    // change. The whole inventory is printed when a text is missing.
    for (const char* line : {"VASTEL VS-CD48 CDROM", "VASTEL VS-DVD16 DVDROM", "Bytes/Block", "2048",
                             "Mode 2 Form 1 Format", "Multi-Session Format", "Independent Channel Mute", "Unlocked",
                             "Medium Removable"})
        EXPECT_NE(inv.find(line), std::string::npos) << line << " in\n" << inv;
}

TEST_F(OpticalDevices, AnEmptyTrayGivesNoGeometryAndTheTestsReportNoMedium) {
    // The added drive is a second CD-ROM at target 5. Devices of a class are listed by address, so
    // it is cds[1], after the one at target 4.
    Identify("scsi-unit 0:0:5:0 cdrom \"VASTEL\" \"VS-CD52\" \"1.00\" medium=no\n");
    const auto cds = devices_of<CDROMDevice>();
    ASSERT_EQ(cds.size(), 2u);
    CDROMDevice* empty = cds[1];
    // Without a medium there is no capacity to read, and the block size stays 0. Code that divides
    // by it or sizes a buffer from it has to allow for that.
    EXPECT_EQ(empty->GetMediaBlockSize(), 0u);
    EXPECT_FALSE(Launch(*test_of<TestUnitRdy>(empty)));
    EXPECT_FALSE(Launch(*test_of<SeqReadTest>(empty)));
    ASSERT_EQ(errors().size(), 2u);
    // The same cause ends in 57 for both tests, and the digits between it and the family 66 tell
    // the tests apart: 27 for Test Unit Ready and 03 for the sequential read.
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 662757);
    EXPECT_STREQ(errors()[0]->GetDescription(), "No Media Is Present");
    EXPECT_EQ(errors()[1]->GetErrorNumber(), 660357);
}

TEST_F(OpticalDevices, ReadTestsPassOnAGoodDiscAndNameTheBadSector) {
    // Only the DVD drive gets the bad block. The CD shows that the same test class passes on a
    // good disc in the same machine.
    Identify("scsi-fault 0:0:6:0 bad-block=3000\n");
    CDROMDevice* cd = devices_of<CDROMDevice>()[0];
    DVDDevice* dvd = devices_of<DVDDevice>()[0];
    EXPECT_TRUE(Launch(*test_of<TestUnitRdy>(cd)));
    EXPECT_TRUE(Launch(*test_of<SeqReadTest>(cd))) << "audio blocks of the mixed disc pass outside the factory line";
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(Launch(*test_of<SeqReadTest>(dvd)));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 660303);
    EXPECT_STREQ(errors()[0]->GetDescription(), "Read Error (Retries Failed)");
    // The record must name the exact block, not the start of the transfer that held it. Sense key
    // 3 is a medium error and code 0x11 an unrecovered read error.
    EXPECT_EQ(item(errors()[0], "Block"), 3000u);
    EXPECT_EQ(item(errors()[0], "Sense Key"), 3u);
    EXPECT_EQ(item(errors()[0], "Sense Code"), 0x11u);
}

TEST_F(OpticalDevices, TheReadRuleAcceptsWrongModeAndCopyProtectionOutsideTheFactoryLine) {
    // Block 3500 of the CD is audio; block 70 of the DVD is protected.
    const std::string faults = "scsi-fault 0:0:6:0 protected-block=70\nscsi-fault 0:0:4:0 protected-block=70\n";
    // The same reads run under both settings, so the difference in the result can come only from
    // the factory setting.
    for (const bool factory : {false, true}) {
        SCOPED_TRACE(factory ? "factory prompts" : "outside the factory line");
        if (factory) {
            drop_library();
            // Saved before Identify so that the setting is in force when the devices are made. It
            // has to outlast the second drop_library inside Identify, which the IsPromptingAllowed
            // check below confirms.
            SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
        }
        Identify(faults);
        CDROMDevice* cd = devices_of<CDROMDevice>()[0];
        DVDDevice* dvd = devices_of<DVDDevice>()[0];
        EXPECT_EQ(cd->IsPromptingAllowed(), !factory);
        unsigned char b[2048];
        SENSE_AREA s{};
        // An all-zero record allows no retries, so each result below is the verdict on a single
        // read.
        scsimod::RetryRecord r{};
        // The two accepted conditions are turned into success outside the factory line only; the
        // sense code is handed back either way, so a caller can still see what happened.
        const int pass = factory ? ZVX_SCSI_ERROR : ZVX_SCSI_DONE;
        EXPECT_EQ(cd->ReadBlocksRetry(b, 3500, 1, 0, &s, &r), pass) << "wrong mode for the track";
        EXPECT_EQ(s.asc, 0x64);
        // A null sense pointer must not hide the reason for the failure: the method still has to
        // learn the code in order to accept it.
        EXPECT_EQ(cd->ReadBlocksRetry(b, 3500, 1, 0, nullptr, &r), pass) << "also without a sense area";
        EXPECT_EQ(dvd->ReadBlocksRetry(b, 70, 1, 0, &s, &r), pass) << "copy protection on a DVD";
        EXPECT_EQ(s.asc, 0x6F);
        // The same fault at the same block as on the DVD, so the device class alone makes the
        // difference. Copy protection stays an error on a CD-ROM under both settings.
        EXPECT_EQ(cd->ReadBlocksRetry(b, 70, 1, 0, &s, &r), ZVX_SCSI_ERROR) << "a CD-ROM does not accept it";
        // The block after the protected one reads normally, which shows that the acceptance above
        // did not come from the drive or the buffer.
        EXPECT_EQ(dvd->ReadBlocksRetry(b, 71, 1, 0, &s, &r), ZVX_SCSI_DONE);
    }
}

// A drive whose first reads fail with a medium error; it keeps the blocks asked.
class FlakyCdrom : public VslCDROM {
public:
    FlakyCdrom(int failures) : VslCDROM(0, 4, 0, 5), failures_(failures) {}
    // The call is recorded before its outcome is decided, so failed reads are in the lists too.
    // With failures_ at 2, the first two calls fail with 3/11 and the third succeeds. A successful
    // call leaves both the buffer and the sense area untouched.
    int ReadBlocks(unsigned char*, int length, uint32_t lba, unsigned short, SENSE_AREA* sense) override {
        lengths.push_back(length);
        blocks.push_back(lba);
        if (failures_-- > 0) {
            if (sense) *sense = SENSE_AREA{3, 0x11, 0, {0, 0, 0}, 0};
            return ZVX_SCSI_ERROR;
        }
        return ZVX_SCSI_DONE;
    }
    std::vector<int> lengths;
    std::vector<uint32_t> blocks;

private:
    int failures_;
};

TEST_F(OpticalDevices, RetriesCountAndTheVerdictFollowsThePassOnRetrySetting) {
    const struct {
        bool factory;
        uint8_t pass_on_retry;
        // A read that succeeds on a retry becomes an error in one case only: factory prompts on
        // and pass on retry off.
        int expected;
    } cases[] = {{false, 0, ZVX_SCSI_DONE}, {false, 1, ZVX_SCSI_DONE}, {true, 0, ZVX_SCSI_ERROR}, {true, 1, ZVX_SCSI_DONE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "factory " << c.factory << ", pass on retry " << int(c.pass_on_retry));
        drop_library();
        SaveZVXItemEx("Diagnostics", "FactoryPrompts", c.factory ? "Yes" : "No");
        Identify();
        CDROMDevice* cd = devices_of<CDROMDevice>()[0];
        auto flaky = std::make_unique<FlakyCdrom>(2);
        FlakyCdrom* drive = flaky.get();
        cd->AdoptDrive(std::move(flaky));
        unsigned char b[2048];
        SENSE_AREA s{};
        // Three retries allowed; the second retry succeeds.
        scsimod::RetryRecord r{3, 9, 9, c.pass_on_retry, 1};
        EXPECT_EQ(cd->ReadBlocksRetry(b, 100, 1, 30, &s, &r), c.expected);
        // Both counters come in as 9, so the call must set them afresh instead of adding to them.
        // The first attempt is not a retry: one failed and one good retry give made 2 and passed
        // 1.
        EXPECT_EQ(r.made, 2);
        EXPECT_EQ(r.passed, 1);
        // The drive writes no sense when it succeeds, and the call does not clear the area either,
        // so a recovered read still tells why it needed retries.
        EXPECT_EQ(s.asc, 0x11) << "the first attempt's sense";
        EXPECT_EQ(drive->lengths, (std::vector<int>{2048, 2048, 2048}));
        // With advance and pass-on-retry, a failed retry moves on by span / allowed * made.
        const std::vector<uint32_t> moved = c.pass_on_retry ? std::vector<uint32_t>{100, 100, 110}
                                                            : std::vector<uint32_t>{100, 100, 100};
        // With a span of 30 and 3 retries allowed, the step is 10. The first retry repeats block
        // 100; after it fails made is 1, and the next goes to 100 + 10 * 1 = 110. Without pass on
        // retry the address stays at 100, since a different block would prove nothing about the
        // first.
        EXPECT_EQ(drive->blocks, moved);
    }
}

TEST_F(OpticalDevices, WaitUntilReadyPollsUntilItsTimeOut) {
    // The fault answers operation code 00 of the CD-ROM with 2/04/01, not ready but becoming
    // ready. The DVD drive has no fault and serves as the contrast below.
    Identify("scsi-fault 0:0:4:0 sense=00:2/04/01\n");
    CDROMDevice* cd = devices_of<CDROMDevice>()[0];
    SENSE_AREA s{};
    sim_->scsi().clear_sent();
    EXPECT_EQ(cd->WaitUntilReady(0, 0, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(TestUnitReadyCount(), 1) << "time-out 0: exactly one";
    sim_->scsi().clear_sent();
    EXPECT_EQ(cd->WaitUntilReady(3000, 1000, &s), ZVX_SCSI_ERROR);
    // A time-out of 3000 in steps of 1000 gives three polls. A further poll at the end of the time
    // would make it four.
    EXPECT_EQ(TestUnitReadyCount(), 3);
    EXPECT_EQ(s.sense_key, 2);
    DVDDevice* dvd = devices_of<DVDDevice>()[0];
    sim_->scsi().clear_sent();
    EXPECT_EQ(dvd->WaitUntilReady(3000, 1000, &s), ZVX_SCSI_DONE);
    // A ready drive ends the loop at the first poll, without using up the time.
    EXPECT_EQ(TestUnitReadyCount(), 1);
}

TEST_F(OpticalDevices, SlotsTheClassDoesNotFillAreNotSupported) {
    Identify();
    DVDDevice* dvd = devices_of<DVDDevice>()[0];
    CDROMDevice* cd = devices_of<CDROMDevice>()[0];
    unsigned char b[255];
    SENSE_AREA s{};
    EXPECT_EQ(dvd->ModeSense(b, sizeof b, 0x2A, false, 0, &s), ZVX_SCSI_ERROR);
    // Code 0x22 is "illegal function". The class answers with a full sense area, so callers handle
    // an unsupported operation like a drive's refusal.
    EXPECT_EQ(s.asc, 0x22);
    EXPECT_EQ(dvd->ReadDiscInformation(b, 34, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(cd->ModeSense(b, sizeof b, 0x2A, false, 0, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(cd->ReadDiscInformation(b, 34, &s), ZVX_SCSI_DONE);
    // Byte 2 of the disc information packs two states: 0x0E is binary 1110, whose low two bits,
    // 10, mean a complete disc and whose next two, 11, a complete last session. A pressed disc has
    // to read as finished on both counts.
    EXPECT_EQ(b[2], 0x0E);
    EXPECT_FALSE(cd->IsDVDMediaPresent());
    uint32_t lba = 0;
    // Track 2 is the audio track of the mixed disc and begins at block 3000, half way through its
    // 6000 blocks. Its address feeds the play command that follows.
    EXPECT_EQ(cd->GetAudioTrackLBA(2, &lba, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(lba, 3000u);
    // CD audio runs at 75 blocks a second, so this asks for one second. Pause and stop follow in
    // the order a player would use them.
    EXPECT_EQ(cd->PlayAudio(lba, 75, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(cd->PausePlay(&s), ZVX_SCSI_DONE);
    EXPECT_EQ(cd->StopPlay(&s), ZVX_SCSI_DONE);
}

TEST_F(OpticalDevices, RecordersBecomeTheirClassesWithTheirItemsAndTests) {
    Identify(kRecorders);
    struct Kind {
        const char* keyword;
        const char* title;
        const char* section;
        const char* type;  // the section's Type; "" none
        bool track_wrc, blank, read_dvd, plus_r;
    };
    // Keyword, title and configuration section are three separate names for one drive and must not
    // be derived from each other: the DVD+R drive is "DVDplusR1", "Optical Writer 1" and "DVDplusR
    // Drive 1".
    const Kind kinds[] = {
        {"CDRWM1", "CD-RW 1", "CD-RWM Drive 1", "", true, true, false, false},
        {"COMBO1", "Combo 1", "Combo Drive 1", "Combo", true, false, true, false},
        {"DVDRW1", "DVD-RW 1", "DVD-RW Drive 1", "", true, true, false, false},
        {"DVDRWM1", "DVDRWM 1", "DVD-RAM 1", "DVDRWM", true, false, true, false},
        {"DVDplusR1", "Optical Writer 1", "DVDplusR Drive 1", "Optical Writer", false, false, true, true},
    };
    // Each recorder class derives from RecorderDevice, so this also counts a drive that went to
    // the wrong class; the keywords in the loop settle which is which.
    ASSERT_EQ(devices_of<RecorderDevice>().size(), 5u);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.keyword);
        RecorderDevice* d = Device<RecorderDevice>(k.keyword);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->IsBound());
        EXPECT_STREQ(GetMsgEx(d->GetTitleHandle()), k.title);
        EXPECT_EQ(d->GetErrorFamily(), 66);
        EXPECT_EQ(d->GetDeviceTypeCode(), 5);
        EXPECT_EQ(cfg(k.section, "Type"), k.type);
        EXPECT_NE(cfg(k.section, "Model"), "");
        // The argument is a null pointer that carries only a type: decltype(none) turns it into
        // the target of the cast. The walk covers the whole id range because ids may be unused,
        // and the cast of a null test is simply null.
        auto has = [&](auto* none) {
            for (int32_t id = 0; id < kDLMaxTests; ++id)
                if (dynamic_cast<decltype(none)>(d->GetTest(id))) return true;
            return false;
        };
        EXPECT_TRUE(has(static_cast<TestUnitRdy*>(nullptr)));
        EXPECT_TRUE(has(static_cast<SeqReadTest*>(nullptr)));
        EXPECT_EQ(has(static_cast<TrackWRCTest*>(nullptr)), k.track_wrc);
        EXPECT_EQ(has(static_cast<BlankMedia*>(nullptr)), k.blank);
        EXPECT_EQ(has(static_cast<ReadDVDTest*>(nullptr)), k.read_dvd);
        EXPECT_EQ(has(static_cast<TrackDVDPLUSRWRCTest*>(nullptr)), k.plus_r);
        EXPECT_EQ(has(static_cast<LookDVDPLUSRStampTest*>(nullptr)), k.plus_r);
    }
    // The two drives share the test class but not the way of choosing a block: the DVD-RAM is
    // written at a fixed address, the CD-RW at the next writable one.
    EXPECT_TRUE(test_of<TrackWRCTest>(Device<DVDWMDevice>("DVDRWM1"))->IsFixedAddress());
    EXPECT_FALSE(test_of<TrackWRCTest>(Device<CDRWMDevice>("CDRWM1"))->IsFixedAddress());
    EXPECT_TRUE(Device<ComboDevice>("COMBO1")->IsDVDMediaPresent() == false) << "a CD-RW in the combination drive";
    EXPECT_TRUE(Device<DVDWMDevice>("DVDRWM1")->IsDVDMediaPresent());
    char led[32] = {};
    GetSavedZVXItemEx("Super LED Test", "DVD+R", led, sizeof led);
    EXPECT_STREQ(led, "1,4,0");
    // The write parameters are listed for the CD-RW, combination and DVD-RW
    // drives only.
    const std::string inv = inventory(4, 0);
    size_t n = 0;
    // Each search starts one character after the last hit, so each occurrence is counted once and
    // the loop ends when find returns npos.
    for (size_t at = inv.find("Write Type"); at != std::string::npos; at = inv.find("Write Type", at + 1)) ++n;
    EXPECT_EQ(n, 3u) << inv;
    for (const char* line : {"Test Writing", "Fixed Packet", "VASTEL VS-DRW8 CD-RW", "MATSHITA DVD-RAM LF-D2 DVDRWM"})
        EXPECT_NE(inv.find(line), std::string::npos) << line << " in\n" << inv;
}

// A CD-RW drive that takes a mode page only when it is sent with the length wanted.
class PickySelect : public VslCDRWM {
public:
    explicit PickySelect(unsigned short wanted) : VslCDRWM(1, 0, 0, 5), wanted_(wanted) {}
    // Each length is recorded, refused ones as well, so the lists show how often and how long the
    // page was sent. Sense 5/1A is an illegal request with a wrong parameter list length.
    int ModeSelect(unsigned char*, unsigned short length, SENSE_AREA* sense) override {
        lengths.push_back(length);
        if (length == wanted_) return ZVX_SCSI_DONE;
        if (sense) *sense = SENSE_AREA{5, 0x1A, 0, {0, 0, 0}, 0};
        return ZVX_SCSI_ERROR;
    }
    std::vector<unsigned short> lengths;

private:
    unsigned short wanted_;
};

TEST_F(OpticalDevices, RecorderOperationsKeepTheirFallbacksAndRules) {
    // Keywords number the drives of a class across adapters in address order. The extra CD-RW
    // units thus become CDRWM2 and CDRWM3, the one on adapter 2 CDRWM4, and the second DVD+R drive
    // DVDplusR2. Code 52 is the track information query and AD the structure request; 5/24/00
    // refuses a field of the command.
    Identify(std::string(kRecorders) +
             "scsi-unit 1:0:5:0 recorder \"VASTEL\" \"VS-CW52\" \"1.00\" \"RS0002\" disc=cd-rw written=100\n"
             "scsi-unit 1:0:6:0 recorder \"VASTEL\" \"VS-CW52\" \"1.00\" \"RS0003\" disc=cd-r closed=yes written=100\n"
             "scsi-adapter 2\n"
             "scsi-unit 2:0:0:0 recorder \"VASTEL\" \"VS-CW52\" \"1.00\" \"RS0004\" medium=no\n"
             "scsi-unit 2:0:1:0 recorder \"VASTEL\" \"VS-DPR16\" \"1.00\" \"RS0005\" disc=dvd+rw\n"
             "scsi-fault 2:0:1:0 sense=AD:5/24/00\n"
             "scsi-fault 1:0:1:0 sense=52:5/24/00\nscsi-fault 1:0:2:0 sense=52:5/24/00\n"
             "scsi-fault 1:0:3:0 sense=52:5/24/00\nscsi-fault 1:0:4:0 sense=52:5/24/00\n");
    SENSE_AREA s{};
    // The track query fails: all ones, or the command status on the DVD+R drive.
    for (const char* k : {"COMBO1", "DVDRW1", "DVDRWM1"})
        EXPECT_EQ(Device<RecorderDevice>(k)->GetTracksNextWritableAddress(255, &s), 0xFFFFFFFFu) << k;
    // This form of the query fills the caller's buffer and returns a status, so its failure is not
    // a special address. Track number 255 asks for the open track at the end of the disc instead
    // of a numbered one.
    unsigned char info[128] = {};
    EXPECT_EQ(Device<DVDPLUSRDevice>("DVDplusR1")->GetTracksNextWritableAddress(info, sizeof info, 255, &s),
              ZVX_SCSI_ERROR);
    DVDPLUSRDevice* plus_rw = Device<DVDPLUSRDevice>("DVDplusR2");
    EXPECT_EQ(plus_rw->GetTracksNextWritableAddress(info, sizeof info, 255, &s), ZVX_SCSI_DONE);
    // In the track information, bit 0 of byte 7 marks the next writable address as valid. Finding
    // it set shows that the drive's answer arrived in the buffer.
    EXPECT_EQ(info[7] & 1, 1) << "the track information is the caller's";
    EXPECT_TRUE(plus_rw->IsDVDMediaPresent()) << "a refused structure request (5/24/00) still means DVD media";
    EXPECT_FALSE(Device<DVDPLUSRDevice>("DVDplusR1")->IsDVDMediaPresent() == false);

    // Disc states: blank, appendable, finalised, no medium.
    const struct {
        const char* keyword;
        bool writable;
        // The drive's own codes: a disc is 0 empty, 1 appendable or 2 finalised, and its last
        // session 0 empty, 1 incomplete or 3 complete.
        int32_t disc, session;
        // Used and free blocks add up: 100 written blocks move the next address from 0 to 100 and
        // lower the free count from 359847 to 359747.
        uint32_t nwa, free_blocks;
    } states[] = {{"CDRWM1", true, 0, 0, 0, 359847},
                  {"CDRWM2", true, 1, 1, 100, 359747},
                  {"CDRWM3", false, 2, 3, 0, 0},
                  {"CDRWM4", false, 2, 3, 0xFFFFFFFFu, 0}};
    // The drive without a medium reports the same 2 and 3 as a finalised disc, so code that asks
    // only for the status takes it as not writable. Only its next address of all ones sets it
    // apart; its free count is 0, not all ones.
    for (const auto& st : states) {
        SCOPED_TRACE(st.keyword);
        CDRWMDevice* d = Device<CDRWMDevice>(st.keyword);
        EXPECT_EQ(d->IsCDDiscWritable(), st.writable);
        EXPECT_FALSE(d->IsDVDDiscWritable()) << "not a DVD recorder";
        EXPECT_EQ(d->GetDiscStatus(&s), st.disc);
        EXPECT_EQ(d->GetLastSessionStatus(&s), st.session);
        EXPECT_EQ(d->GetTracksNextWritableAddress(255, &s), st.nwa);
        EXPECT_EQ(d->GetTracksFreeBlocks(255, &s), st.free_blocks);
    }
    EXPECT_EQ(Device<CDRWMDevice>("CDRWM4")->GetTracksStartAddress(1, &s), 0xFFFFFFFFu);
    EXPECT_TRUE(Device<DVDRWDevice>("DVDRW1")->IsDVDDiscWritable());

    // The select rule: a refused page goes once more, 2 bytes longer, when
    // the buffer holds them; a second refusal is the answer.
    CDRWMDevice* cd = Device<CDRWMDevice>("CDRWM1");
    unsigned char page[64] = {};
    const struct {
        unsigned short wanted;
        size_t capacity;
        int status;
        // The lengths expected at the drive, in order. At capacity 21 the longer page of 22 bytes
        // would not fit the buffer, so it is not sent.
        std::vector<unsigned short> sent;
    } selects[] = {{20, 64, ZVX_SCSI_DONE, {20}},
                   {22, 64, ZVX_SCSI_DONE, {20, 22}},
                   {22, 21, ZVX_SCSI_ERROR, {20}},
                   {30, 64, ZVX_SCSI_ERROR, {20, 22}}};
    for (const auto& c : selects) {
        auto picky = std::make_unique<PickySelect>(c.wanted);
        PickySelect* drive = picky.get();
        cd->AdoptDrive(std::move(picky));
        // Cleared for each case, or the 0x1A of an earlier refusal would show up in a case that
        // has none.
        s = SENSE_AREA{};
        EXPECT_EQ(cd->ModeSelect(page, 20, &s, c.capacity), c.status);
        EXPECT_EQ(drive->lengths, c.sent);
        // When the second, longer page is taken, the sense of the first refusal remains. The
        // status therefore decides success; a nonzero code alone does not mean failure. Only a
        // page taken at once leaves 0 here.
        EXPECT_EQ(s.asc, c.status == ZVX_SCSI_DONE && c.sent.size() == 1 ? 0 : 0x1A);
    }
}

TEST_F(OpticalDevices, TrackWriteReadCompareWritesTwiceAtTheNextWritableAddress) {
    Identify(std::string(kRecorders) + "scsi-unit 1:0:5:0 recorder \"VASTEL\" \"VS-DVR104\" \"1.00\" \"RS0006\" disc=dvd-rw\n");
    // The CD-RW with "Set CD Speed" and write speed "40" (code 64).
    TrackWRCTest* cd = test_of<TrackWRCTest>(Device<CDRWMDevice>("CDRWM1"));
    set_selected(cd->SetSpeedControl(), 1);
    set_selected(cd->WriteSpeedItem(5), 1);
    // Identification sends commands too; the log is cleared so that the counts below belong to the
    // launch alone.
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*cd));
    std::vector<uint32_t> at;
    for (const auto& cdb : Sent(0x2A, 1, 0)) at.push_back(Lba(cdb));
    // One run writes twice, 16 blocks each: the first at 0, the second at the address that the
    // first left behind. The recorder then stands at 32.
    EXPECT_EQ(at, (std::vector<uint32_t>{0, 16}));
    EXPECT_EQ(Sent(0x35, 1, 0).size(), 2u) << "the cache is synchronised after each write";
    // Operation code 0x55 is MODE SELECT: the write parameters are set once and serve both writes.
    EXPECT_EQ(Sent(0x55, 1, 0).size(), 1u);
    ASSERT_EQ(Sent(0xBB, 1, 0).size(), 1u);
    // Byte 5 is the low byte of the write speed in SET CD SPEED. The size is asserted just before,
    // because indexing an empty list would crash the test program.
    EXPECT_EQ(Sent(0xBB, 1, 0)[0][5], 64);
    EXPECT_EQ(Recorder(0).next_writable(), 32u);
    const std::vector<uint8_t> first = Recorder(0).block(0);
    // The stamp sits at the very start of the first block written. The test object keeps the text
    // of its last run, so the comparison must come before another launch.
    EXPECT_EQ(std::string(first.begin(), first.begin() + cd->GetMediaStamp().size()), cd->GetMediaStamp());
    EXPECT_EQ(cd->GetMediaStamp().rfind("QX ZVX ", 0), 0u);

    // The fixed-address DVD-RAM drive: block 1048576 both times, the page
    // left alone, no cache synchronisation.
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*test_of<TrackWRCTest>(Device<DVDWMDevice>("DVDRWM1"))));
    at.clear();
    for (const auto& cdb : Sent(0x2A, 1, 3)) at.push_back(Lba(cdb));
    EXPECT_EQ(at, (std::vector<uint32_t>{1048576, 1048576}));
    EXPECT_TRUE(Sent(0x55, 1, 3).empty());
    EXPECT_TRUE(Sent(0x35, 1, 3).empty());

    // A "DVR" drive gets no speed command, even when asked, and no cache
    // synchronisation.
    TrackWRCTest* dvr = test_of<TrackWRCTest>(Device<DVDRWDevice>("DVDRW2"));
    EXPECT_TRUE(dvr->IsNoCacheSync());
    set_selected(dvr->SetSpeedControl(), 1);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*dvr));
    EXPECT_TRUE(Sent(0xBB, 1, 5).empty());
    EXPECT_TRUE(Sent(0x35, 1, 5).empty());
    ASSERT_EQ(Sent(0x2A, 1, 5).size(), 2u);
    // The operation code is still 0x2A; only the command block is longer, so the address stays in
    // bytes 2 to 5.
    EXPECT_EQ(Sent(0x2A, 1, 5)[0].size(), 12u) << "DVD-RW writes are 12-byte blocks";
    EXPECT_TRUE(errors().empty());
}

TEST_F(OpticalDevices, TrackWriteReadCompareFailuresAskForMediaAndWriteNothingUnsafe) {
    // Three separate obstacles: a finalised disc, a failing track query and a unit whose gate
    // refuses. CDRWM1 is left without a fault for the media check at the end.
    Identify(std::string(kRecorders) +
             "scsi-unit 1:0:5:0 recorder \"VASTEL\" \"VS-CW52\" \"1.00\" \"RS0007\" disc=cd-rw closed=yes written=50\n"
             "scsi-fault 1:0:1:0 sense=52:5/24/00\n"
             "scsi-fault 1:0:2:0 gate=refuse\n");
    // A finalised disc refuses the writes: two attempts, a prompt after each.
    fwtest::FrontEndDouble front;
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*test_of<TrackWRCTest>(Device<CDRWMDevice>("CDRWM2")), front));
    // Each attempt is one write and ten retries, so two attempts give 2 * 11 = 22 commands. A
    // change to the retry count shows here first.
    EXPECT_EQ(Sent(0x2A, 1, 5).size(), 22u) << "two attempts of a write and its ten retries";
    EXPECT_EQ(Sent(0x1B, 1, 5).size(), 2u) << "the tray is loaded after each prompt";
    const auto prompts = front.of(WM_DL_PROMPT_OK);
    ASSERT_EQ(prompts.size(), 2u);
    // The prompt names the drive by its title, "CD-RW 2", not by its keyword.
    EXPECT_EQ(prompts[0].text,
              "Insert writable CD media with available space in the CD-RW 2 drive, allow the drive to settle, and press OK.");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 663602);
    EXPECT_STREQ(errors()[0]->GetDescription(), "Write Error(Retries Failed)");

    // Without a next writable address nothing is written.
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*test_of<TrackWRCTest>(Device<ComboDevice>("COMBO1"))));
    // The failed query gives an address of all ones. It must be caught before the write, since it
    // would otherwise go out as a block number.
    EXPECT_TRUE(Sent(0x2A, 1, 1).empty());
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1]->GetErrorNumber(), 663659);

    // A unit the write gate holds back: aborted, nothing reaches it.
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*test_of<TrackWRCTest>(Device<DVDRWDevice>("DVDRW1"))));
    EXPECT_TRUE(Sent(0x2A, 1, 2).empty());
    EXPECT_TRUE(Sent(0x55, 1, 2).empty());
    EXPECT_EQ(Recorder(2).next_writable(), 0u);
    // The count is still 2: an aborted launch returns false without adding a record. A false
    // verdict alone therefore does not mean that there is an error to read.
    EXPECT_EQ(errors().size(), 2u);

    // The media check: a CD-RW where a pressed CD is expected.
    TrackWRCTest* cd = test_of<TrackWRCTest>(Device<CDRWMDevice>("CDRWM1"));
    set_selected(cd->VerifyMediaControl(), 1);
    EXPECT_FALSE(Launch(*cd));
    ASSERT_EQ(errors().size(), 3u);
    EXPECT_EQ(errors()[2]->GetErrorNumber(), 663632);
    // The media check comes before any write, so the disc is still blank.
    EXPECT_EQ(Recorder(0).next_writable(), 0u);
    // The numbers identify media names: 2214 is the "CD Media" of the wrong-medium test below.
    EXPECT_EQ(cd->GetExpectedMedia(), 2214u);
    EXPECT_EQ(cd->GetFoundMedia(), 2259u);
    // The media choices do not exclude each other when set from code, so the default must be
    // turned off by hand before another is turned on.
    set_selected(cd->MediaTypeItem(scsimod::MediaType::kCd), 0);
    set_selected(cd->MediaTypeItem(scsimod::MediaType::kCdROrCdrw), 1);
    EXPECT_TRUE(Launch(*cd)) << "CD-R or CD-RW takes it";
}

TEST_F(OpticalDevices, BlankingAndTheReferenceDvd) {
    Identify(std::string(kRecorders) +
             "scsi-unit 1:0:5:0 recorder \"VASTEL\" \"VS-CW52\" \"1.00\" \"RS0008\" disc=cd-r written=40\n"
             "scsi-unit 0:0:5:0 cdrom \"VASTEL\" \"VS-DVD16\" \"2.00\" \"RS0009\" disc=test-dvd\n");
    // The CD-RW is blanked without a question; a CD-R cannot be.
    fwtest::FrontEndDouble front;
    EXPECT_TRUE(Launch(*test_of<BlankMedia>(Device<CDRWMDevice>("CDRWM1")), front));
    EXPECT_TRUE(front.of(WM_DL_PROMPT_YES_NO).empty());
    // The recorder's own count proves that the blanking reached the disc; the verdict alone would
    // not.
    EXPECT_EQ(Recorder(0).blanked(), 1u);
    EXPECT_FALSE(Launch(*test_of<BlankMedia>(Device<CDRWMDevice>("CDRWM2"))));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 662731);
    // The reference disc passes (block 290 with its second triple); any
    // other DVD does not.
    const auto dvds = devices_of<DVDDevice>();
    ASSERT_EQ(dvds.size(), 2u);
    // The reference disc was added last, yet it is dvds[0]: it sits at target 5, ahead of the DVD
    // drive at target 6.
    EXPECT_TRUE(Launch(*test_of<ReadDVDTest>(dvds[0])));
    EXPECT_FALSE(Launch(*test_of<ReadDVDTest>(dvds[1])));
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1]->GetErrorNumber(), 662205);
    EXPECT_STREQ(errors()[1]->GetDescription(), "Data Mismatch From Mfg Disk");
}

TEST_F(OpticalDevices, DvdPlusRWritesOneStampedBlockAndTheSearchFindsIt) {
    Identify(std::string(kRecorders) + "scsi-unit 1:0:5:0 recorder \"VASTEL\" \"VS-DPR16\" \"1.00\" \"RS0010\" disc=dvd+rw\n"
             "scsi-unit 1:0:6:0 recorder \"VASTEL\" \"VS-DPR16\" \"1.00\" \"RS0016\" disc=dvd+r closed=yes\n");
    DVDPLUSRDevice* plus_r = Device<DVDPLUSRDevice>("DVDplusR1");
    TrackDVDPLUSRWRCTest* wrc = test_of<TrackDVDPLUSRWRCTest>(plus_r);
    sim_->scsi().clear_sent();
    // Launched twice on purpose: the second run has to find the address after the first one's
    // block and set the page again, which gives blocks 0 and 1 and two MODE SELECT commands.
    EXPECT_TRUE(Launch(*wrc));
    EXPECT_TRUE(Launch(*wrc));
    std::vector<uint32_t> at;
    for (const auto& cdb : Sent(0x2A, 1, 4)) {
        at.push_back(Lba(cdb));
        EXPECT_EQ(cdb[1], 0x08) << "force unit access";
    }
    EXPECT_EQ(at, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Sent(0x55, 1, 4).size(), 2u);
    const std::vector<uint8_t> b = Recorder(4).block(1);
    // Block 1 holds the stamp of the second launch, the one the test object still remembers.
    EXPECT_EQ(std::string(b.begin(), b.begin() + wrc->GetMediaStamp().size()), wrc->GetMediaStamp());

    // The search reads down from the next writable address and stops at
    // the stamp.
    fwtest::FrontEndDouble front;
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*test_of<LookDVDPLUSRStampTest>(plus_r), front));
    std::string tty;
    for (const auto& m : front.of(WM_DL_STATUS_TTY)) tty += m.text + "\n";
    // Two blocks are written, so the next writable address is 2. The search begins one below it,
    // at block 1, finds the stamp there and needs no second read.
    EXPECT_NE(tty.find("The last sector is 2"), std::string::npos) << tty;
    ASSERT_EQ(Sent(0x28, 1, 4).size(), 1u);
    EXPECT_EQ(Lba(Sent(0x28, 1, 4)[0]), 1u);

    // A formatted DVD+RW is written at its last block, no page changed.
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*test_of<TrackDVDPLUSRWRCTest>(Device<DVDPLUSRDevice>("DVDplusR2"))));
    ASSERT_EQ(Sent(0x2A, 1, 5).size(), 1u);
    // The expected address is taken from the device, so the check holds for any size of disc.
    EXPECT_EQ(Lba(Sent(0x2A, 1, 5)[0]), Device<DVDPLUSRDevice>("DVDplusR2")->GetLastDataBlock());
    EXPECT_TRUE(Sent(0x55, 1, 5).empty());
    EXPECT_TRUE(Sent(0x52, 1, 5).empty());
    EXPECT_TRUE(errors().empty());

    // A finalised DVD+R has no writable address: Yes to the REPLACE
    // question sets the page up again and asks on, the attempts counting
    // up; No fails the test with nothing written.
    fwtest::FrontEndDouble asked;
    // One answer is scripted. The first question gets Yes and the second goes without it, which
    // ends the test.
    asked.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*test_of<TrackDVDPLUSRWRCTest>(Device<DVDPLUSRDevice>("DVDplusR3")), asked));
    EXPECT_EQ(asked.of(WM_DL_PROMPT_YES_NO).size(), 2u);
    // The page is set once at the start and once after the Yes. The six track queries run over
    // both rounds, and their attempt number goes on to 6 instead of starting again.
    EXPECT_EQ(Sent(0x55, 1, 6).size(), 2u);
    EXPECT_EQ(Sent(0x52, 1, 6).size(), 6u);
    EXPECT_TRUE(Sent(0x2A, 1, 6).empty());
    std::string lines;
    for (const auto& m : asked.of(WM_DL_STATUS_LINE)) lines += m.text + "\n";
    EXPECT_NE(lines.find("Getting NWA (attempt 6)"), std::string::npos) << lines;
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 664059);
}

TEST(AudioPower, TheStrongestBinNearTheToneDecidesAgainstTheMinimumPower) {
    // 8-bit unsigned mono at 22,050 samples a second, centred at 128.
    auto tone = [](double hz, double amplitude, size_t n) {
        // The amplitude must stay below 128. With 100 the samples run from 28 to 228; a larger
        // swing would leave the range of a byte and wrap, which puts other frequencies into the
        // tone.
        std::vector<uint8_t> x(n);
        for (size_t i = 0; i < n; ++i)
            x[i] = static_cast<uint8_t>(std::lround(128 + amplitude * std::sin(2 * M_PI * hz * double(i) / 22050)));
        return x;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> samples;
        // The far tone is as loud as the passing one, so its failure shows that only power near
        // the expected frequency counts.
        bool passes;  // against the default minimum of 65 dB
    } cases[] = {
        {"a loud tone", tone(920, 100, 22050), true},
        {"silence: only the offset leaks in", std::vector<uint8_t>(22050, 128), false},
        {"a tone far from the bins", tone(3000, 100, 22050), false},
    };
    for (const auto& c : cases) {
        const float level = scsimod::MeasureTonePower(c.samples.data(), c.samples.size());
        EXPECT_EQ(scsimod::ChannelPasses(level, 65), c.passes) << c.what << ": " << level;
    }
    // Only the first 4,000 samples count; a short recording counts whole.
    std::vector<uint8_t> late = std::vector<uint8_t>(4000, 128);
    const std::vector<uint8_t> loud = tone(920, 100, 4000);
    late.insert(late.end(), loud.begin(), loud.end());
    // The recording is 4,000 samples of silence followed by 4,000 of loud tone. Equal levels for
    // the whole and for its first half show that the tone was not looked at.
    EXPECT_FLOAT_EQ(scsimod::MeasureTonePower(late.data(), late.size()), scsimod::MeasureTonePower(late.data(), 4000));
    // No samples give a fixed floor of -50 instead of a logarithm of zero or a read through the
    // null pointer.
    EXPECT_FLOAT_EQ(scsimod::MeasureTonePower(nullptr, 0), -50.0f);
    // A level equal to the minimum fails.
    EXPECT_FALSE(scsimod::ChannelPasses(65.0f, 65));
    EXPECT_TRUE(scsimod::ChannelPasses(65.01f, 65));
}

// The loopback fixture on the parallel port: the writes it sees, and the
// status values it gives, the last one repeated.
class PluxFixture : public sim::PortDevice {
public:
    // Reading any other port gives 0xFF and is not counted. Status values are used up from the
    // front until one is left: 30, 30, 07 gives those three and then 07 for each further read.
    // With no values set, the status is 0xFF.
    uint32_t port_in(uint16_t port, unsigned) override {
        if (port != Plux872::kStatus) return 0xFF;
        ++reads;
        const uint8_t v = status.empty() ? 0xFF : status.front();
        if (status.size() > 1) status.erase(status.begin());
        return v;
    }
    // Writes are kept in order with their ports, because a strobe is defined by its sequence and
    // not only by the values.
    void port_out(uint16_t port, unsigned, uint32_t value) override { writes.push_back({port, uint8_t(value)}); }
    std::vector<uint8_t> status;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    int reads = 0;
};

TEST_F(OpticalDevices, TheLoopbackFixtureIsStrobedAndItsStatusRead) {
    Identify();
    PluxFixture fixture;
    // The three ports from the data port on are claimed before the Plux872 object is made, since
    // its constructor already sends the reset and start strobes that are checked below.
    sim_->ports().claim(Plux872::kData, 3, &fixture);
    Plux872 plux;
    // A command is a value on the data port 0x378, followed by 1 and then 0 on the control port
    // 0x37A. Value 0 is the reset and 1 the start.
    const std::vector<std::pair<uint16_t, uint8_t>> strobes = {
        {0x378, 0}, {0x37A, 1}, {0x37A, 0}, {0x378, 1}, {0x37A, 1}, {0x37A, 0}};
    EXPECT_EQ(fixture.writes, strobes) << "reset, then start";
    const struct {
        std::vector<uint8_t> status;
        uint32_t result;
        int reads;
    } cases[] = {{{0x00}, 0, 1},        {{0x30, 0x30, 0x07}, 0, 3}, {{0x10}, 1, 1}, {{0x20}, 2, 1},
                 {{0xC8}, 4, 1},        {{0xD8}, 4, 1},             {{0x30}, 3, 20}};
    // Bit 0x10 gives 1 and bit 0x20 gives 2. The value 0xD8 also has bit 0x10 set and still gives
    // 4, so that pattern is tested first. With 0x30 both bits are set: it is read again until they
    // clear, as at the third read of 30, 30, 07, or until 20 reads return 3.
    for (const auto& c : cases) {
        fixture.status = c.status;
        // Both the status list and the count carry over between cases, so each case sets them
        // again.
        fixture.reads = 0;
        EXPECT_EQ(plux.ReadStatus(), c.result) << int(c.status.front());
        EXPECT_EQ(fixture.reads, c.reads) << "both bits set is read again, for a second at most";
    }
    fixture.status = {0x08};
    EXPECT_TRUE(plux.IsSignalDetected());
    fixture.status = {0x10};
    EXPECT_FALSE(plux.IsSignalDetected());
}

TEST_F(OpticalDevices, AWrongMediumFailsWithTheMediaExpectedAndFound) {
    Identify();
    DVDDevice* dvd = devices_of<DVDDevice>()[0];
    SeqReadTest* read = test_of<SeqReadTest>(dvd);
    set_selected(read->VerifyMediaControl(), 1);
    // CD media is the default choice; the tray holds a DVD. Three checks,
    // an insert prompt between two of them.
    EXPECT_FALSE(Launch(*read));
    // Three checks with a prompt only between two of them: the last failure is reported at once,
    // with no further question.
    EXPECT_EQ(ok_prompts_, 2u);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 660332);
    EXPECT_STREQ(errors()[0]->GetDescription(), "Incorrect Media Present");
    EXPECT_EQ(Texts(errors()[0]), (std::vector<std::string>{"Expected: CD Media", "Found: DVD Media"}));
    EXPECT_EQ(read->GetExpectedMedia(), 2214u);
    EXPECT_EQ(read->GetFoundMedia(), 2230u);

    // The CD choice is cleared first; the DVD choice does not replace it by itself.
    set_selected(read->MediaTypeItem(scsimod::MediaType::kCd), 0);
    set_selected(read->MediaTypeItem(scsimod::MediaType::kDvd), 1);
    EXPECT_TRUE(Launch(*read));
    EXPECT_EQ(ok_prompts_, 0u);
    // None chosen is optical media, which no pressed disc is.
    set_selected(read->MediaTypeItem(scsimod::MediaType::kDvd), 0);
    EXPECT_FALSE(Launch(*read));
    // Clearing the last choice leaves the test with the general media number 2215, and the text of
    // the insert prompt follows that expectation.
    EXPECT_EQ(read->GetExpectedMedia(), 2215u);
    EXPECT_EQ(read->GetInsertMediaPromptId(), 2027u);
    // The same check on Test Unit Ready carries its own test number.
    set_selected(test_of<TestUnitRdy>(dvd)->VerifyMediaControl(), 1);
    EXPECT_FALSE(Launch(*test_of<TestUnitRdy>(dvd)));
    // The passing launch in between added nothing: the three records are the CD choice, the empty
    // choice and this one. 662732 and 660332 share the ending 32 for a wrong medium and differ in
    // the test's digits.
    ASSERT_EQ(errors().size(), 3u);
    EXPECT_EQ(errors()[2]->GetErrorNumber(), 662732);
}

TEST_F(OpticalDevices, AutoInsertSeesTheRemovalOnlyWhenTheDiscIsTakenOut) {
    Identify();
    CDROMDevice* cd = devices_of<CDROMDevice>()[0];
    AutoInsertTest* insert = test_of<AutoInsertTest>(cd);
    ASSERT_NE(insert, nullptr);
    // Nobody takes the disc: the reloaded tray is ready again, every try.
    sim_->scsi().clear_sent();
    // The unattended prompt is answered with the disc still in the tray, so the drive finds its
    // medium again after the reload.
    EXPECT_FALSE(Launch(*insert));
    EXPECT_EQ(Ejects(), 2);  // "Retries" 1: two tries
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 660910);
    EXPECT_STREQ(errors()[0]->GetDescription(), "Media Removal Not Detected");
    set_spin(insert->RetriesControl(), 0);
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*insert));
    // The setting counts extra tries: 1 gives two ejects, 0 gives one.
    EXPECT_EQ(Ejects(), 1);

    // The operator takes the disc out of the open tray before pressing OK.
    operator_ = [this](const fwtest::Received&) -> std::optional<int32_t> {
        // The answer is given while the test is running, so the machine is locked while its disc
        // is taken away.
        std::lock_guard<std::recursive_mutex> hold(sim_->lock());
        Drive(4).take_disc();
        return 1;
    };
    EXPECT_TRUE(Launch(*insert));
    EXPECT_EQ(ok_prompts_, 1u);
    EXPECT_FALSE(Drive(4).has_medium());
}

TEST_F(OpticalDevices, AnUnattendedRemovePromptGivesUpAfterThreeAsks) {
    Identify();
    CDROMDevice* cd = devices_of<CDROMDevice>()[0];
    TestUnitRdy* ready = test_of<TestUnitRdy>(cd);
    set_selected(ready->RemoveMediaControl(), 1);
    // Nobody is there to take the disc: the test still ends, and passes.
    EXPECT_TRUE(Launch(*ready));
    EXPECT_EQ(ok_prompts_, 3u);
    // Taken out at the first prompt, it asks once.
    operator_ = [this](const fwtest::Received&) -> std::optional<int32_t> {
        std::lock_guard<std::recursive_mutex> hold(sim_->lock());
        Drive(4).take_disc();
        return 1;
    };
    EXPECT_TRUE(Launch(*ready));
    // The drive is looked at again after each answer; once it is empty no further prompt follows.
    EXPECT_EQ(ok_prompts_, 1u);
}

}  // namespace

// The order of the test ids is fixed here for each class, because the tests are listed and reached
// by id. A test added in the middle moves those after it and shows up as a difference.
TEST_F(OpticalDevices, RecorderListsKeepTheirOrder) {
    Identify(kRecorders);
    using V = std::vector<std::string>;
    // Collects the names by rising id and skips unused ones, so gaps are not noticed, only the
    // order. A null device gives an empty list, which fails the comparison without a crash.
    auto names = [](DiagnosticDevice* d) {
        V out;
        for (int32_t id = 0; d && id < kDLMaxTests; ++id)
            if (DiagnosticTest* t = d->GetTest(id)) out.push_back(t->GetName());
        return out;
    };
    // CD-RW and DVD-RW drives share this list. Against the combination drive it lacks the DVD read
    // test and ends with blanking.
    const V cd_rw = {"Test Unit Ready", "Sequential Read Test", "Random Read Test", "Track WRC Test",
                     "Auto Insert Test", "Manual Insert Test", "LED Test", "1/3 Access Time Test",
                     "Drive Benchmarking Tool", "Check No Media Is Present Test", "Remove Media Prompt", "Blank Media"};
    const V combo = {"Test Unit Ready", "Sequential Read Test", "Random Read Test", "Track WRC Test",
                     "Auto Insert Test", "Manual Insert Test", "DVD Read Test", "LED Test", "1/3 Access Time Test",
                     "Drive Benchmarking Tool", "Check No Media Is Present Test", "Remove Media Prompt"};
    // In this list the two DVDplusR tests take the place of the track test, and the one-third
    // access test is left out.
    const V plus_r = {"Test Unit Ready", "Sequential Read Test", "Random Read Test", "Auto Insert Test",
                      "Manual Insert Test", "DVD Read Test", "LED Test", "Drive Benchmarking Tool",
                      "DVDplusR WRC Test", "DVDplusR Look For Stamp Test", "Check No Media Is Present Test",
                      "Remove Media Prompt"};
    EXPECT_EQ(names(Device<CDRWMDevice>("CDRWM1")), cd_rw);
    EXPECT_EQ(names(Device<DVDRWDevice>("DVDRW1")), cd_rw);
    EXPECT_EQ(names(Device<ComboDevice>("COMBO1")), combo);
    EXPECT_EQ(names(Device<DVDWMDevice>("DVDRWM1")), combo);
    EXPECT_EQ(names(Device<DVDPLUSRDevice>("DVDplusR1")), plus_r);
    const auto dvd = names(devices_of<DVDDevice>()[0]);
    // This is the combination drive's list without the track write test, as a reader cannot write.
    EXPECT_EQ(dvd, (V{"Test Unit Ready", "Sequential Read Test", "Random Read Test", "Auto Insert Test",
                      "Manual Insert Test", "DVD Read Test", "LED Test", "1/3 Access Time Test",
                      "Drive Benchmarking Tool", "Check No Media Is Present Test", "Remove Media Prompt"}));
}

// It measures nothing: with the right medium it ends aborted, never passed.
TEST_F(OpticalDevices, TheOneThirdAccessTestOnlyGatesTheMedium) {
    Identify();
    DVDDevice* dvd = devices_of<DVDDevice>()[0];
    OneThirdAccessTest* access = test_of<OneThirdAccessTest>(dvd);
    ASSERT_NE(access, nullptr);
    EXPECT_STREQ(access->GetKeyword(), "1/3 Access Test");
    EXPECT_EQ(access->MaxAccessTimeControl()->GetValue(), 1000);
    sim_->scsi().clear_sent();
    fwtest::FrontEndDouble front;
    EXPECT_FALSE(Launch(*access, front));
    // The abort message is what tells this end from a failure: Launch returns false for both, and
    // no error record is written here.
    EXPECT_FALSE(front.of(WM_DL_TEST_ABORTED).empty());
    EXPECT_TRUE(errors().empty());
    // The codes are the 10-byte and 12-byte reads, the seek and the verify. Only the DVD drive at
    // target 6 is examined.
    for (uint8_t op : {0x28, 0xA8, 0x2B, 0x2F})
        EXPECT_TRUE(Sent(op, 0, 6).empty()) << "no reads or seeks, op " << int(op);
    EXPECT_EQ(access->GetActualValue(), 0u);
    EXPECT_EQ(access->GetExpectedValue(), 0u);
    // The media type check is its only gate: CD media expected, a DVD found.
    set_selected(access->VerifyMediaControl(), 1);
    EXPECT_FALSE(Launch(*access));
    ASSERT_EQ(errors().size(), 1u);
    // The ending 32 is again the wrong medium, this time with the digits 31 of this test. Nothing
    // was recorded by the aborted launch, so this is the first record.
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 663132);
    EXPECT_STREQ(errors()[0]->GetDescription(), "Incorrect Media Present");
}
