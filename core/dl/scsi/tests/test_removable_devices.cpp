// The removable-disk drives (Zip, jaz, LS-120), the 1394 drive and the
// array volume on simulated machines: discovery and their test lists, the
// removable-media tests on them, on an optical drive and on a tape drive,
// the LS-120 format and zone tests with the operator's consent and the
// write gate, the PD/CD drive with its two halves, and the optical drives
// of the reference machine.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "dl_param_area.h"
#include "front_end_double.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "scsi_blank_media.h"
#include "scsi_check_for_media.h"
#include "scsi_fixture.h"
#include "scsi_library.h"
#include "scsi_ls120_format.h"
#include "scsi_ls120_zone.h"
#include "scsi_manual_insert.h"
#include "scsi_optical_device.h"
#include "scsi_pdcd_device.h"
#include "scsi_random_range.h"
#include "scsi_recorder_device.h"
#include "scsi_removable_device.h"
#include "scsi_remove_media_prompt.h"
#include "scsi_roster.h"
#include "scsi_seq_read.h"
#include "scsi_sequential_rwc.h"
#include "scsi_sequential_wrc.h"
#include "scsi_tape_device.h"
#include "scsi_test_base.h"
#include "scsi_track_wrc.h"
#include "scsi_write_protect.h"
#include "sim/scsi_cdrom.h"
#include "sim/scsi_disk.h"
#include "sim/scsi_tape.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

// Zip at 2, jaz at 3, LS-120 at 4 (a 120 MB disk), 1394 drive at 5, array
// volume at 6, a CD-ROM drive at 8.
const char kRemovableMachine[] = R"(name test
memory 2M
scsi-adapter 0
scsi-unit 0:0:2:0 disk "VASTEL" "ZIP 100" "1.10" "ZP1" removable=yes blocks=4000
scsi-unit 0:0:3:0 disk "VASTEL" "jaz 2GB" "1.20" "JZ1" removable=yes blocks=4000
scsi-unit 0:0:4:0 disk "VASTEL" "LS-120 VSL" "1.30" "LS1" removable=yes blocks=246000
scsi-unit 0:0:5:0 disk "VASTEL" "VS1394KIT" "1.40" "FW1" blocks=4096
scsi-unit 0:0:6:0 disk "VASTEL" "VOLUME 1" "1.50" "AV1" blocks=4096
scsi-unit 0:0:8:0 cdrom "VASTEL" "VS-CD48" "1.10" "CD1" disc=mixed blocks=6000
)";

// Shared base of the tests below: Identify builds and scans the simulated bus, Launch runs one
// diagnostic test, and the helpers read the simulator's log of sent commands. Errors pile up over
// the launches of a test case, while the prompt counts and aborted_ describe the latest Launch
// alone. A test that passes after a failing one therefore still expects one recorded error.
class RemovableDevices : public scsitest::ScsiFixture {
protected:
    void SetUp() override {
        ScsiFixture::SetUp();
        use_mixer_check([] { return false; });
    }
    // The machine of the removable units with the extra lines, identified.
    void Identify(const std::string& extra = "") {
        // The extra lines come after the fixed ones, so they can add units at free targets or
        // attach a scsi-fault to a unit already listed, as the zone test does for target 4.
        use_machine_lines(kRemovableMachine + extra);
        ASSERT_TRUE(identify());
    }
    // Returns the device of the given class. A count other than one is reported without stopping
    // the test, and with none found the result is null, so callers that need the device assert on
    // the pointer.
    template <class T>
    T* Only() {
        const std::vector<T*> found = devices_of<T>();
        EXPECT_EQ(found.size(), 1u) << "one device of the kind";
        return found.empty() ? nullptr : found.back();
    }
    // Launched unattended; the consent question answered `consent`.
    bool Launch(DiagnosticTest& test, int32_t consent = kAnswerYes) {
        // A new front end per launch keeps one run's answers and counts out of the next. Four
        // yes/no answers are scripted in advance; the OK prompts go to operator_ only if a test
        // has installed one.
        fwtest::FrontEndDouble front;
        for (int i = 0; i < 4; ++i) front.script(WM_DL_PROMPT_YES_NO, consent);
        if (operator_) front.operate(WM_DL_PROMPT_OK, operator_);
        const Outcome out = launch(test, front);
        // The outcome is local to this call, so what the tests check afterwards is copied into
        // members and overwritten by the next launch.
        ok_prompts_ = out.prompts.size();
        yes_no_prompts_ = out.questions;
        aborted_ = out.aborted;
        return out.passed;
    }
    // Number of the newest error, or 0 when none was recorded. It does not show which launch
    // recorded it, so a test that expects a pass also checks the size of errors().
    uint32_t LastError() {
        const auto e = errors();
        return e.empty() ? 0 : static_cast<uint32_t>(e.back()->GetErrorNumber());
    }
    // The luns of the target that got the operation, in order.
    std::vector<int> LunsOf(uint8_t op, uint8_t target) {
        // The log keeps growing until clear_sent(), so a test clears it just before the step it
        // wants to observe. Comparing the returned vector checks the number of commands as well as
        // their luns.
        std::vector<int> out;
        for (const auto& x : sim_->scsi().sent())
            if (x.cdb[0] == op && x.address.target == target) out.push_back(x.address.lun);
        return out;
    }
    std::vector<std::vector<uint8_t>> Sent(uint8_t op, uint8_t target) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& x : sim_->scsi().sent())
            if (x.cdb[0] == op && x.address.target == target) out.push_back(x.cdb);
        return out;
    }
    // Block address of a 10-byte command, stored most significant byte first in bytes 2 to 5.
    // Bytes 00 00 0B 1C give 0x0B1C, which is 2844.
    static uint32_t Lba(const std::vector<uint8_t>& cdb) {
        return uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5];
    }
    // Looks the drive up by target, so a test does not depend on the order of discovery; null if
    // no optical drive has that target.
    CDROMDevice* CdAt(uint8_t target) {
        for (CDROMDevice* d : devices_of<CDROMDevice>())
            if (d->GetTarget() == target) return d;
        return nullptr;
    }
    // Reaches lun 0 and nothing else, and the unit there must be a simulated disk because the cast
    // result is dereferenced unchecked. The PD cartridge sits at lun 1, so its test does its own
    // cast.
    sim::DiskTarget& Unit(uint8_t target) {
        return *dynamic_cast<sim::DiskTarget*>(sim_->scsi().unit({0, 0, target, 0}));
    }
    // The operator takes the medium out of the unit at the n-th OK prompt.
    void RemoveAtPrompt(uint8_t target, size_t n) {
        // Counting starts when the operator is installed, not at each launch, and n is 1-based:
        // with n = 3 the first two prompts are merely answered and the third also takes the medium
        // out.
        prompt_count_ = 0;
        operator_ = [this, target, n](const fwtest::Received&) -> std::optional<int32_t> {
            // The medium is changed under the simulator's lock, since the prompt is answered while
            // a diagnostic test is running. The mutex is recursive, so a thread already holding it
            // can take it again.
            std::lock_guard<std::recursive_mutex> hold(sim_->lock());
            if (++prompt_count_ == n) Unit(target).take_medium();
            return 1;
        };
    }

    // Stays installed from one Launch to the next. A test that wants plain OK answers again must
    // set it back to nullptr.
    fwtest::FrontEndDouble::Operator operator_;
    // Counted by the handler that RemoveAtPrompt installs, whereas ok_prompts_ comes from the
    // launch outcome; they are separate counts.
    size_t prompt_count_ = 0;
    size_t ok_prompts_ = 0;
    size_t yes_no_prompts_ = 0;
    // Separates a test that was stopped from one that failed, as Launch returns false for both.
    bool aborted_ = false;
};

// Compares complete, ordered test lists, so a test that is added, dropped or moved in a device's
// list fails here and the expected list has to change with it.
TEST_F(RemovableDevices, DiscoveryMakesEachKindWithItsTestsInOrder) {
    Identify();
    ZipDevice* zip = Only<ZipDevice>();
    jazDevice* jaz = Only<jazDevice>();
    LS120Device* ls = Only<LS120Device>();
    HardDisk1394Device* fw = Only<HardDisk1394Device>();
    DiskArrayDevice* array = Only<DiskArrayDevice>();
    ASSERT_TRUE(zip && jaz && ls && fw && array);
    // One row per kind. The trailing digit of the keyword is the drive's number: LS120 and 1 give
    // LS1201, HD1394 and 1 give HD13941. The titles carry the ® sign, while the inventory sections
    // read further down spell the names without it.
    const struct {
        DiskUnitDevice* device;
        const char *title, *keyword;
        // The family forms the leading digits of the error numbers expected in later tests: 16 in
        // 163446 for a Zip drive, 65 in 651514 for an LS-120 drive.
        int family, type;
    } kinds[] = {{zip, "Zip® Drive 1", "ZIP1", 16, 12},        {jaz, "jaz® Drive 1", "JAZ1", 16, 13},
                 {ls, "LS120 Drive 1", "LS1201", 65, 0},       {fw, "1394 Hard Drive 1", "HD13941", 65, 0},
                 {array, "Disk Array 1", "DISKARRY1", 65, 0}};
    for (const auto& k : kinds) {
        EXPECT_STREQ(GetMsgEx(k.device->GetTitleHandle()), k.title);
        EXPECT_STREQ(k.device->GetKeyword(), k.keyword);
        EXPECT_EQ(k.device->GetErrorFamily(), k.family) << k.title;
        EXPECT_EQ(k.device->GetDeviceTypeCode(), k.type) << k.title;
        EXPECT_EQ(k.device->GetMediaBlockSize(), 512u) << k.title;
        EXPECT_TRUE(k.device->IsBound());
    }
    EXPECT_EQ(ls->GetTotalBlocks(), 246000u);
    EXPECT_EQ(fw->NeedsMedia(), 0);
    EXPECT_EQ(zip->NeedsMedia(), 1);

    using V = std::vector<std::string>;
    EXPECT_EQ(test_names(zip), (V{"LED Test", "Test Unit Ready", "Sequential Read Test", "Random Read Test",
                                 "Sequential RWRC Test", "Random RWRC Test", "Sequential WRC Test", "Random WRC Test",
                                 "Manual Insert Test", "Auto Insert Test", "Check No Media Is Present Test",
                                 "Remove Media Prompt"}));
    EXPECT_EQ(test_names(jaz), (V{"Test Unit Ready", "Sequential Read Test", "Random Read Test",
                                 "Sequential RWRC Test", "Random RWRC Test", "Sequential WRC Test", "Random WRC Test",
                                 "LED Test", "Manual Insert Test", "Auto Insert Test",
                                 "Check No Media Is Present Test", "Remove Media Prompt"}));
    EXPECT_EQ(test_names(ls),
              (V{"Test Unit Ready", "Sequential Verify Test", "Random Verify Test", "Sequential Read Test",
                 "Random Read Test", "Sequential WRC Test", "Random WRC Test", "Sequential RWRC Test",
                 "Random RWRC Test", "Write Protect Test", "LED Test", "Format Test", "Zone Test",
                 "Check No Media Is Present Test", "Remove Media Prompt"}));
    EXPECT_EQ(test_names(fw), (V{"Test Unit Ready", "Sequential Verify Test", "Random Verify Test",
                                "Sequential Read Test", "Random Read Test", "Sequential RWRC Test",
                                "Random RWRC Test", "Random WRC Test"}));
    // The array volume: the ready test, reads and verifies only.
    EXPECT_EQ(test_names(array), (V{"Test Unit Ready", "Sequential Verify Test", "Random Verify Test",
                                   "Sequential Read Test", "Random Read Test"}));
    unsigned char block[512] = {};
    SENSE_AREA sense{};
    // The refusal has to show both in the return value and in the sense data, and it has to work
    // with a null retry record.
    EXPECT_EQ(array->WriteBlocksRetry(block, 512, 0, 1, &sense, nullptr), ZVX_SCSI_ERROR);
    EXPECT_EQ(sense.asc, 0x22);

    EXPECT_EQ(cfg("Zip Drive 1", "Model"), "ZIP 100");
    EXPECT_EQ(cfg("Zip Drive 1", "ScsiDeviceId"), "2");
    EXPECT_EQ(cfg("Zip Drive 1", "Position"), "Master");
    EXPECT_EQ(cfg("Jaz Drive 1", "ScsiDeviceId"), "3");
    EXPECT_EQ(cfg("Jaz Drive 1", "Controller"), "");
    EXPECT_EQ(cfg("Floppy Drive 1", "Model"), "LS-120 VSL");
    EXPECT_EQ(cfg("Floppy Drive 1", "TriMode"), "Not Implemented");
    EXPECT_EQ(cfg("Floppy Drive 1", "Size"), "0");
    EXPECT_EQ(cfg("1394 Hard Drive 1", "Controller"), "1394");
    // 4096 blocks of 512 bytes are 2,097,152 bytes, which the inventory gives as 2.
    EXPECT_EQ(cfg("1394 Hard Drive 1", "Size"), "2");
    EXPECT_EQ(cfg("Disk Array 1", "Firmware"), "1.50");
    char led[32] = {};
    GetSavedZVXItemEx("Super LED Test", "ZipDrive", led, sizeof led);
    EXPECT_STREQ(led, "0,2,0");
    GetSavedZVXItemEx("Super LED Test", "LS120", led, sizeof led);
    EXPECT_STREQ(led, "0,4,0");

    // Every optical drive also carries the media prompts, the CD-ROM drive
    // the manual insert test.
    const V cd = test_names(Only<CDROMDevice>());
    // These names are looked up one by one because their positions are not fixed by this test;
    // just the last place in the list is.
    for (const char* name : {"Manual Insert Test", "Check No Media Is Present Test", "Remove Media Prompt"})
        EXPECT_NE(std::find(cd.begin(), cd.end(), name), cd.end()) << name;
    EXPECT_EQ(cd.back(), "Remove Media Prompt");
}

// Builds the device by hand, because discovery creates devices for units that answer and this case
// needs one that does not.
TEST_F(RemovableDevices, AnLs120DriveThatDoesNotAnswerKeepsNoCommandObjectAndGetsNoTests) {
    Identify();
    const int32_t id = library_->GetNextDeviceId();
    library_->SetDevice(new LS120Device("LS120 Drive 2", "none", "LS1202", id, library_, library_->RootRecordIndex(),
                                        library_->State(), scsimod::kLs120Tests),
                        id);
    // Fetched back from the library by id, so the rest of the test works on the object that is
    // registered there.
    auto* ls = dynamic_cast<LS120Device*>(library_->GetDevice(id));
    ASSERT_NE(ls, nullptr);
    ls->Bind(5, 0, 0);  // no such adapter
    EXPECT_FALSE(ls->IsBound());
    EXPECT_EQ(ls->Drive(), nullptr);
    // Identifying an unbound drive still reports success. What tells it apart is the empty test
    // list, so the return value alone does not mean that the drive was found.
    EXPECT_TRUE(ls->Identify());
    EXPECT_TRUE(test_names(ls).empty());
    SENSE_AREA sense{};
    // Without a command object the eject must return an error instead of reaching through the null
    // Drive() pointer.
    EXPECT_EQ(ls->EjectMedia(&sense), ZVX_SCSI_ERROR);
}

TEST_F(RemovableDevices, ShuttingDownThe1394DriveSpinsItDownAndWaitsOnlyUntilItHasStopped) {
    Identify();
    HardDisk1394Device* fw = Only<HardDisk1394Device>();
    ASSERT_NE(fw, nullptr);
    // Drops the commands of the identification, so that the count of stop commands below covers
    // the shutdown alone.
    sim_->scsi().clear_sent();
    const uint64_t start = plat::tick_count64();
    DLRequest request = fwtest::make_request(DL_SHUTDOWN, fw->GetDeviceId(), 0);
    DLReply reply = fwtest::make_reply();
    EXPECT_TRUE(fw->Shutdown(&request, &reply));
    EXPECT_LT(plat::tick_count64() - start, 1000u);  // the unit says "not ready" at once
    const auto stops = Sent(0x1B, 5);
    // Exactly one START STOP UNIT is expected. Bit 0 of byte 4 is the start bit, and clear means
    // spin down.
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0][4] & 0x01, 0);
    EXPECT_FALSE(Unit(5).spinning());
}

TEST_F(RemovableDevices, CheckForMediaPassesOnlyWithoutAMedium) {
    // Adds a drive without a medium at target 0 and one at target 1 whose fault answers opcode 00,
    // TEST UNIT READY, with sense key 2 (not ready) and both additional codes zero.
    Identify("scsi-unit 0:0:0:0 disk \"VASTEL\" \"ZIP 250\" \"1.10\" removable=yes medium=no\n"
             "scsi-unit 0:0:1:0 disk \"VASTEL\" \"ZIP 750\" \"1.10\" removable=yes\n"
             "scsi-fault 0:0:1:0 sense=00:2/00/00\n");
    std::vector<ZipDevice*> zips;
    // Collects the drives in id order, which here follows the targets: zips[0] is the empty drive
    // at 0, zips[1] the faulty one at 1 and zips[2] the drive at 2 with its medium in.
    for (int32_t id = 0; id < kDLMaxDevices; ++id)
        if (auto* d = dynamic_cast<ZipDevice*>(library_->GetDevice(id))) zips.push_back(d);
    ASSERT_EQ(zips.size(), 3u);
    EXPECT_FALSE(Launch(*test_of<CheckForMediaTest>(zips[2])));
    EXPECT_EQ(LastError(), 163446u);
    EXPECT_STREQ(errors().back()->GetDescription(), "Media Present");
    EXPECT_TRUE(Launch(*test_of<CheckForMediaTest>(zips[0])));
    // Not ready without sense data counts as no medium.
    EXPECT_TRUE(Launch(*test_of<CheckForMediaTest>(zips[1])));
    // Still the one error of the first launch: the two passing runs added none.
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(ok_prompts_, 0u);
}

TEST_F(RemovableDevices, CheckForMediaOnAnOpticalDriveClosesTheTrayAndWaits) {
    Identify("scsi-unit 0:0:7:0 cdrom \"VASTEL\" \"VS-CD52\" \"1.00\" disc=none\n");
    // Index 0 is the base machine's drive with a disc, index 1 the added one without. The next
    // test uses the same order.
    std::vector<CDROMDevice*> cds{CdAt(8), CdAt(7)};
    ASSERT_TRUE(cds[0] && cds[1]);
    // A disc in the drive: the tray is closed, the drive becomes ready.
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*test_of<CheckForMediaTest>(cds[0])));
    EXPECT_EQ(LastError(), 663446u);
    const auto loads = Sent(0x1B, 8);
    ASSERT_FALSE(loads.empty());
    // Both low bits of byte 4 set, load/eject and start, mean close the tray and spin up. An eject
    // would have the start bit clear.
    EXPECT_EQ(loads[0][4] & 0x03, 0x03);
    EXPECT_TRUE(Launch(*test_of<CheckForMediaTest>(cds[1])));
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(RemovableDevices, CheckForMediaWaitsForAnOpticalDriveThatIsBecomingReady) {
    // Becoming ready through the first wait, then no medium.
    Identify("scsi-unit 0:0:7:0 cdrom \"VASTEL\" \"VS-CD52\" \"1.00\" disc=none\n");
    std::vector<CDROMDevice*> cds{CdAt(8), CdAt(7)};
    ASSERT_TRUE(cds[0] && cds[1]);
    const uint64_t start = plat::tick_count64();
    // The medium refresh's 62 capacity reads, the load and the three test
    // unit readies of the first wait.
    sim_->scsi().unit({0, 0, 7, 0})->set_not_ready(66);
    // The count of 66 set above is 62 capacity reads, 1 load and 3 test unit readies, so the drive
    // stops reporting "becoming ready" just as the first wait ends. A change in the number of
    // commands sent before that point changes the count needed here.
    EXPECT_TRUE(Launch(*test_of<CheckForMediaTest>(cds[1])));
    // The eight and the three extra sleeps of 2 s were taken.
    EXPECT_GE(plat::tick_count64() - start, (16 + 16 + 6) * 1000u);
    // Still becoming ready after the extra waits: not a no-medium answer.
    sim_->scsi().unit({0, 0, 7, 0})->set_not_ready(1000);
    // 1000 is far more than the commands sent during the waits, so the drive is still becoming
    // ready when they run out. The result is then the same error as for a medium that is present.
    EXPECT_FALSE(Launch(*test_of<CheckForMediaTest>(cds[1])));
    EXPECT_EQ(LastError(), 663446u);
}

TEST_F(RemovableDevices, ManualInsertAsksUntilTheDriveSeesTheRemoval) {
    // The added drive answers TEST UNIT READY with 2/3A/01 from the start, so the last part of
    // this test can check the qualifier without anybody touching the medium.
    Identify("scsi-unit 0:0:0:0 disk \"VASTEL\" \"ZIP 250\" \"1.10\" removable=yes\n"
             "scsi-fault 0:0:0:0 sense=00:2/3A/01\n");
    ZipDevice* zip = nullptr;
    ZipDevice* odd = nullptr;
    // Tells the two Zip drives apart by target: 2 is the base machine's drive, and the other is
    // the one with the fault.
    for (int32_t id = 0; id < kDLMaxDevices; ++id)
        if (auto* d = dynamic_cast<ZipDevice*>(library_->GetDevice(id))) (d->GetTarget() == 2 ? zip : odd) = d;
    ASSERT_TRUE(zip && odd);
    ManualInsertTest* insert = test_of<ManualInsertTest>(zip);
    // "Retries" 0: one prompt; nobody removes the medium.
    set_spin(insert->RetriesControl(), 0);
    EXPECT_FALSE(Launch(*insert));
    EXPECT_EQ(ok_prompts_, 1u);
    EXPECT_EQ(LastError(), 161010u);
    EXPECT_STREQ(errors().back()->GetDescription(), "Media Removal Not Detected");
    // "Retries" 5: up to six prompts, passing at the third, where the
    // operator takes the medium out.
    set_spin(insert->RetriesControl(), 5);
    // "Retries" 5 allows 5 + 1 = 6 prompts. Removal at the third must end the asking there, so
    // three prompts are counted and not six.
    RemoveAtPrompt(2, 3);
    EXPECT_TRUE(Launch(*insert));
    EXPECT_EQ(ok_prompts_, 3u);
    EXPECT_EQ(errors().size(), 1u);
    // Medium not present with qualifier 01 is not a removal.
    ManualInsertTest* other = test_of<ManualInsertTest>(odd);
    set_spin(other->RetriesControl(), 0);
    // The handler from RemoveAtPrompt is still installed and refers to target 2. It is cleared so
    // that the prompt for the other drive gets a plain answer.
    operator_ = nullptr;
    EXPECT_FALSE(Launch(*other));
    EXPECT_EQ(LastError(), 161010u);
}

TEST_F(RemovableDevices, RemoveMediaPromptEjectsAsksAndPasses) {
    Identify();
    ZipDevice* zip = Only<ZipDevice>();
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*test_of<RemoveMediaPrompt>(zip)));
    EXPECT_EQ(ok_prompts_, 1u);
    EXPECT_FALSE(Unit(2).has_medium());
    const auto ejects = Sent(0x1B, 2);
    // One command with load/eject set and start clear: the Zip drive is told to eject and is not
    // loaded again afterwards, unlike the PD and tape drives further down.
    ASSERT_EQ(ejects.size(), 1u);
    EXPECT_EQ(ejects[0][4], 0x02);
    // With nothing to eject it still passes.
    EXPECT_TRUE(Launch(*test_of<RemoveMediaPrompt>(zip)));
    EXPECT_TRUE(errors().empty());
}

TEST_F(RemovableDevices, WriteProtectQueriesAtMostRetriesPlusOneAndAsksForTheOriginalBack) {
    Identify();
    LS120Device* ls = Only<LS120Device>();
    WriteProtectTest* wp = test_of<WriteProtectTest>(ls);
    // The number of MODE SENSE(10) queries, opcode 5A, is at most this value plus one, so 1 gives
    // the two queries counted below when the disk stays writable.
    set_spin(wp->RetriesControl(), 1);
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*wp));
    EXPECT_EQ(Sent(0x5A, 4).size(), 2u);
    EXPECT_EQ(ok_prompts_, 2u);
    EXPECT_EQ(LastError(), 651514u);
    EXPECT_STREQ(errors().back()->GetDescription(), "Write Protect Failure");
    // The operator puts a protected disk in at the first prompt.
    operator_ = [this](const fwtest::Received&) -> std::optional<int32_t> {
        std::lock_guard<std::recursive_mutex> hold(sim_->lock());
        // The handler runs at both OK prompts; setting the flag a second time changes nothing.
        Unit(4).set_write_protected(true);
        return 1;
    };
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*wp));
    // The first query already sees the protection, so the second allowed one is not sent. The
    // second prompt counted below is therefore not tied to a query.
    EXPECT_EQ(Sent(0x5A, 4).size(), 1u);
    EXPECT_EQ(ok_prompts_, 2u);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(RemovableDevices, FormatTestFormatsOneCylinderOrAllAndChecksTheFill) {
    Identify();
    LS120Device* ls = Only<LS120Device>();
    FormatTest* format = test_of<FormatTest>(ls);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*format));
    EXPECT_EQ(yes_no_prompts_, 1u);
    const auto formats = Sent(0x24, 4);
    // One cylinder takes two format commands, one for each head. The head number sits in bit 2 of
    // byte 6, which is why 0x23 becomes 0x27, and byte 7 holds the cylinder, 79.
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0][6], 0x23);  // head 0, bits 0 and 1
    EXPECT_EQ(formats[1][6], 0x27);  // head 1
    EXPECT_EQ(formats[0][7], 79);
    EXPECT_EQ(formats[0][2], 0x24);
    const auto reads = Sent(0x28, 4);
    std::vector<uint32_t> lbas;
    for (const auto& r : reads) lbas.push_back(Lba(r));
    // With 2 heads and 18 blocks per track, cylinder 79 starts at 79 x 2 x 18 = 2844 and its
    // second head at 2844 + 18 = 2862. The test must read back from both tracks.
    EXPECT_NE(std::find(lbas.begin(), lbas.end(), 2844u), lbas.end());
    EXPECT_NE(std::find(lbas.begin(), lbas.end(), 2862u), lbas.end());
    EXPECT_EQ(Unit(4).block(2862)[0], scsimod::kFormatFill);

    set_selected(format->AllTracksControl(), 1);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*format));
    // All tracks means 80 cylinders times 2 heads, 160 commands.
    EXPECT_EQ(Sent(0x24, 4).size(), 160u);
    EXPECT_TRUE(errors().empty());
}

// Each failure has a drive of its own, so one fault cannot disturb another case. Declining and the
// write gate are checked separately, as they must abort the test without recording an error.
TEST_F(RemovableDevices, FormatTestFailuresConsentAndTheWriteGate) {
    // Four more LS-120 drives, each with its fault.
    const struct {
        // The faults aim at the cylinder formatted by default: opcode 24 itself is refused, the
        // fill of block 2862 (head 1) is lost, or block 2844 (head 0) cannot be read.
        uint8_t target;
        const char* fault;
        uint32_t error;
        const char* description;
    } cases[] = {
        {0, "sense=24:3/31/00", 651916, "Format Error"},
        {1, "lost-write=2862", 651917, "LS120 Format Pattern Not Found"},
        {7, "bad-block=2844", 651903, "Read Error (Retries Failed)"},
    };
    std::string extra;
    // These targets are free in the base machine. Drive 9 has no row in the table, because it gets
    // the refusing gate instead of a fault. 2880 blocks are 80 cylinders x 2 heads x 18.
    for (uint8_t t : {0, 1, 7, 9})
        extra += "scsi-unit 0:0:" + std::to_string(t) + ":0 disk \"VASTEL\" \"LS-120 VSL\" \"1.30\" removable=yes blocks=2880\n";
    for (const auto& c : cases) extra += "scsi-fault 0:0:" + std::to_string(c.target) + ":0 " + c.fault + "\n";
    extra += "scsi-fault 0:0:9:0 gate=refuse\n";
    Identify(extra);
    // Finds an LS-120 drive by target. A missing one is reported with its number and comes back as
    // null.
    auto drive = [this](uint8_t target) -> LS120Device* {
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<LS120Device*>(library_->GetDevice(id)); d && d->GetTarget() == target) return d;
        ADD_FAILURE() << "no LS-120 drive at " << int(target);
        return nullptr;
    };
    for (const auto& c : cases) {
        LS120Device* ls = drive(c.target);
        ASSERT_NE(ls, nullptr);
        EXPECT_FALSE(Launch(*test_of<FormatTest>(ls))) << c.fault;
        EXPECT_EQ(LastError(), c.error) << c.fault;
        EXPECT_STREQ(errors().back()->GetDescription(), c.description);
    }
    // Taken before the two aborted runs, so that the last check of this test proves they recorded
    // nothing.
    const size_t failures = errors().size();
    // The operator declines: nothing is formatted and the test is aborted.
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*test_of<FormatTest>(drive(4)), kAnswerNo));
    EXPECT_TRUE(aborted_);
    EXPECT_TRUE(Sent(0x24, 4).empty());
    // The write gate holds the format back: aborted, nothing changed.
    EXPECT_FALSE(Launch(*test_of<FormatTest>(drive(9))));
    EXPECT_TRUE(aborted_);
    // Block 2844 is the first one the format would have filled, so a zero there shows that the
    // command had no effect on the medium.
    EXPECT_EQ(Unit(9).block(2844)[0], 0);
    EXPECT_EQ(errors().size(), failures);
}

// Pins the table that the zone test runs through. Each walk's first step is 5907 blocks and the
// next ones shrink by 51: 3044 + 5907 = 8951, then + 5856 = 14807, then + 5805 = 20612.
TEST_F(RemovableDevices, ZoneStartBlocksFollowTheTwoWalks) {
    const std::vector<uint32_t> zones = scsimod::ZoneStartBlocks();
    ASSERT_EQ(zones.size(), 106u);
    EXPECT_EQ(std::vector<uint32_t>(zones.begin(), zones.begin() + 5),
              (std::vector<uint32_t>{3044, 8951, 14807, 20612, 26366}));
    // The second walk begins at index 53 from block 1100 and repeats the same steps: 1100 + 5907 =
    // 7007, then + 5856 = 12863.
    EXPECT_EQ(std::vector<uint32_t>(zones.begin() + 53, zones.begin() + 58),
              (std::vector<uint32_t>{1100, 7007, 12863, 18668, 24422}));
    EXPECT_EQ(zones[104], 241000u);
    EXPECT_EQ(zones[105], 245000u);
}

TEST_F(RemovableDevices, ZoneTestWritesAndReadsFiveBlocksOnThreeTracksOfEveryZone) {
    Identify();
    ZoneTest* zone = test_of<ZoneTest>(Only<LS120Device>());
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*zone));
    // 106 zones x 3 tracks x 5 blocks = 1590, once as writes and once as reads.
    EXPECT_EQ(Sent(0x2A, 4).size(), 1590u);
    EXPECT_EQ(Sent(0x28, 4).size(), 1590u);
    // The tracks of a zone lie 100 blocks apart. In the first zone, 3044 is the start of track
    // one, 3144 the start of track two and 3248 the fifth block of track three (3044 + 200 + 4).
    // Block 245204 is that same place in the last zone, which starts at 245000.
    EXPECT_EQ(Unit(4).block(3044)[0], 0xAA);
    EXPECT_EQ(Unit(4).block(3144)[0], 0x00);
    EXPECT_EQ(Unit(4).block(3248)[0], 0xEE);
    EXPECT_EQ(Unit(4).block(245204)[0], 0xEE);
    // "Blks/Trk" 1: offsets 0 and 1 of each track.
    set_spin(zone->BlocksControl(), 1);
    set_spin(zone->TracksControl(), 1);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*zone));
    // The blocks setting counts from zero and the tracks setting does not: 106 zones x 1 track x 2
    // blocks = 212 writes.
    EXPECT_EQ(Sent(0x2A, 4).size(), 2u * 106u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(RemovableDevices, ZoneTestNamesTheBlockThatDifferedAndAsksFirst) {
    // A write lost on the third track of the first zone.
    Identify("scsi-fault 0:0:4:0 lost-write=3246\n");
    ZoneTest* zone = test_of<ZoneTest>(Only<LS120Device>());
    EXPECT_FALSE(Launch(*zone));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(LastError(), 651804u);
    // The error must name the exact block: 3044 + 200 + 2 = 3246, the third block of the third
    // track.
    EXPECT_EQ(item(errors()[0], "Block"), 3246u);
    // Declined: aborted before the first write.
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*zone, kAnswerNo));
    EXPECT_TRUE(aborted_);
    EXPECT_TRUE(Sent(0x2A, 4).empty());
    EXPECT_EQ(errors().size(), 1u);
}

// A PD/CD drive holding a PD cartridge (its CD half empty) at 9, one
// holding a CD at 10; each answers at lun 0 with its CD half and at lun 1
// with its PD half.
const char kPdCdUnits[] =
    "scsi-unit 0:0:9:0 cdrom \"VASTEL\" \"VS-PDCD650\" \"1.00\" disc=none\n"
    "scsi-unit 0:0:9:1 optical \"VASTEL\" \"VS-PDCD650\" \"1.00\" blocks=4000\n"
    "scsi-unit 0:0:10:0 cdrom \"VASTEL\" \"VS-PDCD650\" \"1.00\" disc=data blocks=3000\n"
    "scsi-unit 0:0:10:1 optical \"VASTEL\" \"VS-PDCD650\" \"1.00\" blocks=4000 medium=no\n";

// The four units of kPdCdUnits must come out as two devices. Routing is then checked through the
// lun of the commands sent: reads follow the medium, while verifies, writes and the protection
// query do not.
TEST_F(RemovableDevices, APdCdDriveIsOneDeviceThatReadsFromTheHalfHoldingTheMedium) {
    Identify(kPdCdUnits);
    const std::vector<PDCDDevice*> drives = devices_of<PDCDDevice>();
    ASSERT_EQ(drives.size(), 2u);
    // The first device is the drive at target 9 with the cartridge, the second the one at target
    // 10 with the CD.
    PDCDDevice* pd = drives[0];
    PDCDDevice* cd = drives[1];
    EXPECT_STREQ(GetMsgEx(pd->GetTitleHandle()), "PDCDROM 1");
    EXPECT_STREQ(cd->GetKeyword(), "PDCDROM2");
    EXPECT_EQ(pd->GetErrorFamily(), 66);
    EXPECT_EQ(pd->GetDeviceTypeCode(), 7);
    // The device is bound to its PD half, so GetLun() gives 1; the CD half is reached through
    // CdUnitNumber().
    EXPECT_EQ(pd->GetLun(), 1);
    EXPECT_EQ(pd->PdUnitNumber(), 1);
    EXPECT_EQ(pd->CdUnitNumber(), 0);
    using V = std::vector<std::string>;
    EXPECT_EQ(test_names(pd), (V{"Test Unit Ready", "Sequential Read Test", "Random Read Test", "Sequential WRC Test",
                                "Random WRC Test", "Sequential RWRC Test", "Random RWRC Test", "Auto Insert Test",
                                "Manual Insert Test", "LED Test", "Write Protect Test",
                                "Check No Media Is Present Test", "Remove Media Prompt"}));
    EXPECT_EQ(cfg("CD-ROM / Power Drive", "Type"), "PDCDROM");
    EXPECT_EQ(cfg("CD-ROM / Power Drive", "Model"), "VS-PDCD650");
    EXPECT_EQ(cfg("CD-ROM / Power Drive", "Position"), "Master");
    char led[32] = {};
    GetSavedZVXItemEx("Super LED Test", "PDCDROM", led, sizeof led);
    // There are two such drives but one saved entry, and it holds the one at target 10 with its PD
    // lun.
    EXPECT_STREQ(led, "0,10,1");

    // The geometry and the reads of the half that holds the medium: 512-byte
    // PD blocks, 2,048-byte CD blocks.
    EXPECT_EQ(pd->GetMediaBlockSize(), 512u);
    EXPECT_EQ(pd->GetTotalBlocks(), 4000u);
    EXPECT_EQ(cd->GetMediaBlockSize(), 2048u);
    EXPECT_EQ(cd->GetTotalBlocks(), 3000u);
    // Sized for the larger of the two block sizes, as the same buffer takes a 512-byte PD block
    // and a 2,048-byte CD block.
    unsigned char block[2048] = {};
    SENSE_AREA sense{};
    scsimod::RetryRecord retry{};
    sim_->scsi().clear_sent();
    EXPECT_EQ(pd->ReadBlocksRetry(block, 7, 1, 0, &sense, &retry), ZVX_SCSI_DONE);
    EXPECT_EQ(cd->ReadBlocksRetry(block, 7, 1, 0, &sense, &retry), ZVX_SCSI_DONE);
    EXPECT_EQ(LunsOf(0x28, 9), (std::vector<int>{1}));
    EXPECT_EQ(LunsOf(0x28, 10), (std::vector<int>{0}));
    // Each read first asks the CD half for page 0 with block descriptors off.
    EXPECT_EQ(LunsOf(0x5A, 9), (std::vector<int>{0}));
    const auto asked = Sent(0x5A, 10);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ((std::vector<uint8_t>(asked[0].begin(), asked[0].begin() + 3)), (std::vector<uint8_t>{0x5A, 0x08, 0x00}));
    EXPECT_EQ(asked[0][8], 0xFF);
    for (const auto& x : sim_->scsi().sent()) {
        // The log also holds the mode queries, whose transfer length has nothing to do with the
        // block size, so they are skipped.
        if (x.cdb[0] != 0x28) continue;
        EXPECT_EQ(x.length, x.address.target == 9 ? 512u : 2048u);
    }
    // Verifies, writes and the write-protect check go to the PD half either way.
    for (PDCDDevice* d : drives) {
        bool protect = true;
        d->VerifyBlocksRetry(0, 1, &sense, &retry);
        d->WriteBlocksRetry(block, 512, 3, 1, &sense, &retry);
        d->IsWriteProtected(&protect, &sense);
    }
    // Opcodes of VERIFY(10), WRITE(10) and MODE SENSE(6). A vector of exactly one lun also shows
    // that no command was repeated.
    for (uint8_t op : {0x2F, 0x2A, 0x1A}) {
        EXPECT_EQ(LunsOf(op, 9), (std::vector<int>{1})) << int(op);
        EXPECT_EQ(LunsOf(op, 10), (std::vector<int>{1})) << int(op);
    }
}

TEST_F(RemovableDevices, APdCdDriveAtLunZeroUsesItForBothHalvesAndOneNotReachedGetsNoTests) {
    Identify(kPdCdUnits);
    // Registers a hand-made device and binds it to the given address, since discovery binds these
    // drives at lun 1 and would not produce the two addresses needed here.
    auto bound = [this](uint8_t adapter, uint8_t target, uint8_t lun) {
        const int32_t id = library_->GetNextDeviceId();
        library_->SetDevice(new PDCDDevice("PDCDROM 9", "none", "PDCDROM9", id, library_, library_->RootRecordIndex(),
                                           library_->State(), scsimod::kPdCdTests),
                            id);
        auto* d = dynamic_cast<PDCDDevice*>(library_->GetDevice(id));
        if (d) d->Bind(adapter, target, lun);
        return d;
    };
    // Target 10 already has a discovered device at lun 1; this one addresses the same target at
    // lun 0, so both unit numbers come out as 0.
    PDCDDevice* zero = bound(0, 10, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(zero->IsBound());
    EXPECT_EQ(zero->PdUnitNumber(), 0);
    EXPECT_EQ(zero->CdUnitNumber(), 0);
    sim_->scsi().clear_sent();
    bool protect = false;
    SENSE_AREA sense{};
    zero->IsWriteProtected(&protect, &sense);
    EXPECT_EQ(LunsOf(0x1A, 10), (std::vector<int>{0}));

    PDCDDevice* none = bound(5, 0, 1);  // no such adapter
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->IsBound());
    EXPECT_TRUE(none->Identify());
    EXPECT_TRUE(test_names(none).empty());
    unsigned char block[512] = {};
    // A read on an unbound drive must report failure, also when no retry record is passed.
    EXPECT_NE(none->ReadBlocksRetry(block, 0, 1, 0, &sense, nullptr), ZVX_SCSI_DONE);
}

TEST_F(RemovableDevices, ThePdDrivesWriteAndMediaTestsRunOnItsCartridge) {
    Identify(kPdCdUnits);
    PDCDDevice* pd = devices_of<PDCDDevice>()[0];
    // The cartridge is the unit at lun 1, so Unit(9), which looks at lun 0, would not find it.
    sim::DiskTarget& cartridge = *dynamic_cast<sim::DiskTarget*>(sim_->scsi().unit({0, 0, 9, 1}));
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*test_of<SequentialWRCTest>(pd)));
    EXPECT_FALSE(LunsOf(0x2A, 9).empty());
    // Compares exactly the first seven bytes of block 0, which shows that the written pattern
    // reached the cartridge and not just that writes were sent.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cartridge.block(0).data()), 7), "QX ZVX ");
    // The operator puts a protected cartridge in at the first prompt.
    operator_ = [this, &cartridge](const fwtest::Received&) -> std::optional<int32_t> {
        std::lock_guard<std::recursive_mutex> hold(sim_->lock());
        cartridge.set_write_protected(true);
        return 1;
    };
    EXPECT_TRUE(Launch(*test_of<WriteProtectTest>(pd)));
    // Without this the handler would go on to run at the prompt of the removal test below.
    operator_ = nullptr;
    // A cartridge in: the no-medium check fails; the prompt ejects it.
    EXPECT_FALSE(Launch(*test_of<CheckForMediaTest>(pd)));
    EXPECT_EQ(LastError(), 663446u);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*test_of<RemoveMediaPrompt>(pd)));
    // Both commands must go to the PD half: first the eject (0x02), then, unlike with the Zip
    // drive, a load (0x03).
    EXPECT_EQ(LunsOf(0x1B, 9), (std::vector<int>{1, 1}));
    const auto starts = Sent(0x1B, 9);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0][4], 0x02);
    EXPECT_EQ(starts[1][4], 0x03);
    // The one error is from the check for media; the write, protection and removal tests left
    // none.
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(RemovableDevices, ATapeDriveChecksForNoTapeAndAsksForItsRemoval) {
    Identify("scsi-unit 0:0:9:0 tape \"VASTEL\" \"VS-DAT72\" \"1.20\" \"TD1\"\n"
             "scsi-unit 0:0:10:0 tape \"VASTEL\" \"VS-DAT72\" \"1.20\" \"TD2\" medium=no\n");
    const std::vector<TapeDevice*> tapes = devices_of<TapeDevice>();
    ASSERT_EQ(tapes.size(), 2u);
    using V = std::vector<std::string>;
    EXPECT_EQ(test_names(tapes[0]), (V{"Test Unit Ready", "Sequential Read Test", "Tape WRC Test", "LED Test",
                                      "Buffer Test", "Tape Firmware Upgrade", "Check No Media Is Present Test",
                                      "Remove Media Prompt"}));
    // The drive at 9 has a tape in and the one at 10 has none, so the same test must fail on the
    // first and pass on the second.
    EXPECT_FALSE(Launch(*test_of<CheckForMediaTest>(tapes[0])));
    EXPECT_EQ(LastError(), 673446u);
    EXPECT_TRUE(Launch(*test_of<CheckForMediaTest>(tapes[1])));
    // Unloaded, the operator asked, loaded again.
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(*test_of<RemoveMediaPrompt>(tapes[0])));
    EXPECT_EQ(ok_prompts_, 1u);
    const auto loads = Sent(0x1B, 9);
    // For a tape drive opcode 1B is LOAD UNLOAD, where bit 0 of byte 4 chooses: 0 unloads and 1
    // loads. The order matters, as the tape has to be back in place at the end.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0][4], 0x00);
    EXPECT_EQ(loads[1][4], 0x01);
    EXPECT_TRUE(dynamic_cast<sim::TapeTarget*>(sim_->scsi().unit({0, 0, 9, 0}))->loaded());
    EXPECT_EQ(errors().size(), 1u);
}

// With its drive lists beside the run, the reference machine's CD-ROM,
// PD/CD drive and CD-RW recorder are identified with their inventory, and
// the recorder blanks its disc, writes it and reads it back; with a bad
// sector on the CD-ROM's disc its read test fails there.
TEST_F(RemovableDevices, TheReferenceMachinesRecorderIsIdentifiedAndBlanksWritesAndCompares) {
    const std::string machines = std::string(VSL_SOURCE_DIR) + "/sim/machines/";
    // The copy has to be in place before identify() runs, because the identification checked below
    // relies on these drive lists.
    std::filesystem::copy_file(machines + "reference.drive.ini", file("drive.ini"),
                               std::filesystem::copy_options::overwrite_existing);
    // The fault belongs to the CD-ROM drive and not to the recorder, so it stays without effect
    // until the very last launch.
    use_reference_with("scsi-fault 0:0:4:0 bad-block=3000\n");
    ASSERT_TRUE(identify());
    CDRWMDevice* rw = Only<CDRWMDevice>();
    ASSERT_TRUE(rw && Only<CDROMDevice>() && Only<PDCDDevice>());
    EXPECT_STREQ(GetMsgEx(rw->GetTitleHandle()), "CD-RW 1");
    EXPECT_STREQ(rw->GetKeyword(), "CDRWM1");
    EXPECT_EQ(cfg("CD-RWM Drive 1", "Model"), "VS-CW52");
    const std::string page = inventory(4, 0);
    for (const char* line : {"VASTEL VS-CD48 CDROM", "VASTEL VS-PDCD650 PDCDROM", "VASTEL VS-CW52 CD-RW",
                             "Write Type", "Mode 2 Form 1 Format"})
        EXPECT_NE(page.find(line), std::string::npos) << line;

    auto& disc = *dynamic_cast<sim::CdRecorderTarget*>(sim_->scsi().unit({0, 0, 8, 0}));
    // The disc starts out with 64 blocks used. Blanking must come before the write test: it sets
    // the next writable block back to 0, and the write test then moves it to 32.
    EXPECT_EQ(disc.next_writable(), 64u);
    EXPECT_TRUE(Launch(*test_of<BlankMedia>(rw)));
    EXPECT_EQ(disc.blanked(), 1u);
    EXPECT_EQ(disc.next_writable(), 0u);
    TrackWRCTest* wrc = test_of<TrackWRCTest>(rw);
    EXPECT_TRUE(Launch(*wrc));
    EXPECT_EQ(disc.next_writable(), 32u);
    // Block 16 lies inside the 32 blocks just written and must begin with the test's own media
    // stamp.
    const std::vector<uint8_t> first = disc.block(16);
    EXPECT_EQ(std::string(first.begin(), first.begin() + wrc->GetMediaStamp().size()), wrc->GetMediaStamp());
    EXPECT_TRUE(Launch(*test_of<SeqReadTest>(rw)));
    // Checked before the CD-ROM drive is read, so that the single error counted at the end can
    // come only from its bad sector.
    EXPECT_TRUE(errors().empty());

    EXPECT_FALSE(Launch(*test_of<SeqReadTest>(Only<CDROMDevice>())));
    EXPECT_EQ(LastError(), 660303u);
    EXPECT_EQ(errors().size(), 1u);
}

}  // namespace
