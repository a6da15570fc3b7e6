// The activity LED test, the drive benchmark and the transfer-speed check on
// simulated units, on the test clock, with the operator's answers scripted.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dl_param_area.h"
#include "front_end_double.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/system.h"
#include "scsi_data_speed.h"
#include "scsi_drive_benchmark.h"
#include "scsi_fixture.h"
#include "scsi_hard_disk_device.h"
#include "scsi_led.h"
#include "scsi_library.h"
#include "scsi_optical_device.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

// Checks the LED test, the benchmark and the transfer-speed check by what they leave behind: the
// SCSI commands the simulator logged, the messages a front-end double received and the errors
// posted. A test calls Identify to build the machine from this text, finds a device by part of its
// description and launches one of its tests through RunTest. The command log and the error records
// outlive a launch, so a case that counts them from zero clears them first.
constexpr const char* kLbMachine =
    "name test\nmemory 2M\nscsi-adapter 0\n"
    "scsi-unit 0:0:0:0 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" \"VD1\" blocks=3000\n"
    "scsi-unit 0:0:1:0 disk \"VASTEL\" \"VS9100 BIG\" \"1.04\" \"VD2\" blocks=300000\n"
    "scsi-unit 0:0:4:0 cdrom \"VASTEL\" \"VS-CD48\" \"1.10\" \"CD1\" disc=mixed blocks=6000\n"
    "scsi-adapter 1 array=yes\n"
    "scsi-unit 1:0:0:0 disk \"VASTEL\" \"LOGICAL VOLUME\" \"1.00\" blocks=1000\n"
    "scsi-unit 1:0:1:0 disk \"VASTEL\" \"VS9100 U320\" \"1.04\" \"PD1\" blocks=1000 behind=array\n"
    "scsi-unit 1:0:2:0 disk \"VASTEL\" \"VS9100 U160\" \"1.04\" \"PD2\" blocks=1000 behind=array\n";

// A CD drive whose reads fail once told to.
class LbFailingCdrom : public VslCDROM {
public:
    LbFailingCdrom() : VslCDROM(0, 4, 0, 5) {}
    // A failure reports sense key 3 with code 0x11, a medium error on an unrecovered read. The
    // sense pointer may be null, so it is tested before it is filled.
    int ReadBlocks(unsigned char*, int, uint32_t, unsigned short, SENSE_AREA* sense) override {
        ++reads;
        if (!failing) return ZVX_SCSI_DONE;
        if (sense) *sense = SENSE_AREA{3, 0x11, 0, {0, 0, 0}, 0};
        return ZVX_SCSI_ERROR;
    }
    uint32_t GetTotalBlocks(SENSE_AREA*) override { return 5999; }
    uint32_t GetBlockSize(SENSE_AREA*) override { return 2048; }
    bool failing = false;
    int reads = 0;
};

class LedBenchTests : public scsitest::ScsiFixture {
protected:
    void SetUp() override {
        ScsiFixture::SetUp();
        use_mixer_check([] { return false; });
    }
    // The old library goes before the machine text changes, so callers look up devices and tests
    // again after each call. The ASSERT leaves only this helper on failure; the calling test runs
    // on.
    void Identify(const std::string& faults = "", bool factory = false) {
        drop_library();
        set_factory(factory);
        // Fault lines are joined straight on, which works because the machine text ends in a
        // newline.
        use_machine_lines(kLbMachine + faults);
        ASSERT_TRUE(identify());
    }
    // Returns the first device of type D whose description contains the text. With no match it
    // records a failure that does not stop the test and returns null, so callers that go on to use
    // the pointer should assert it first.
    template <class D>
    D* Device(const char* title_part) {
        for (D* d : devices_of<D>())
            if (std::strstr(description_of(d).c_str(), title_part)) return d;
        ADD_FAILURE() << "no device " << title_part;
        return nullptr;
    }
    // A launch's outcome with the detail lines and the number prompts.
    struct Run : Outcome {
        std::vector<std::string> tty;
        size_t numbers = 0;
    };
    // The detail lines and the number prompts are read back from the front end after the launch,
    // so the tests here give each launch a front end of its own.
    Run RunTest(DiagnosticTest& test, fwtest::FrontEndDouble& front) {
        Run out;
        // Only the Outcome part is assigned; tty and numbers are filled in below.
        static_cast<Outcome&>(out) = launch(test, front);
        for (const auto& r : front.of(WM_DL_STATUS_TTY)) out.tty.push_back(r.text);
        out.numbers = front.of(WM_DL_PROMPT_NUMBER).size();
        return out;
    }
    // Nothing is scripted on this front end, so a yes/no question gets No.
    Run RunTest(DiagnosticTest& test) {
        fwtest::FrontEndDouble front;
        return RunTest(test, front);
    }
    // Bus and LUN are not compared, so units that differ only there would be counted together.
    int Sent(uint8_t opcode, uint8_t adapter, uint8_t target) {
        int n = 0;
        for (const auto& s : sim_->scsi().sent())
            n += !s.cdb.empty() && s.cdb[0] == opcode && s.address.adapter == adapter && s.address.target == target;
        return n;
    }
    // Start blocks of the READ(10) commands to a target on adapter 0, in the order sent. The block
    // is big-endian in bytes 2 to 5: 00 00 09 C4 gives 2500.
    std::vector<uint32_t> ReadBlocksSent(uint8_t target) {
        std::vector<uint32_t> out;
        for (const auto& s : sim_->scsi().sent())
            if (s.cdb[0] == 0x28 && s.address.adapter == 0 && s.address.target == target)
                out.push_back(uint32_t(s.cdb[2]) << 24 | uint32_t(s.cdb[3]) << 16 | uint32_t(s.cdb[4]) << 8 | s.cdb[5]);
        return out;
    }
};

TEST_F(LedBenchTests, TheLedTestBurstsByMediaKindAndPassesOnlyOnYes) {
    Identify();
    CDROMDevice* cd = Device<CDROMDevice>("VS-CD48");
    HardDiskDevice* small = Device<HardDiskDevice>("VS9100 DISK");
    HardDiskDevice* big = Device<HardDiskDevice>("VS9100 BIG");
    ASSERT_TRUE(cd && small && big);
    // The casts give the braced list one element type, which a range-for over it needs.
    for (DiagnosticDevice* d : {static_cast<DiagnosticDevice*>(cd), static_cast<DiagnosticDevice*>(small),
                                static_cast<DiagnosticDevice*>(big)}) {
        set_spin(test_of<SCSILEDTest>(d)->MaxBlinksControl(), 1);
        // Without retries a No ends the run after one pass, so the prompts and reads counted below
        // belong to a single pass.
        set_spin(test_of<SCSILEDTest>(d)->RetriesControl(), 0);
    }
    // Headless, the question is answered No: one pass, and the LED error.
    sim_->scsi().clear_sent();
    Run r = RunTest(*test_of<SCSILEDTest>(cd));
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.prompts.size(), 1u);
    EXPECT_EQ(r.questions, 1u);
    EXPECT_EQ(error_numbers(), (std::vector<int32_t>{661411}));
    std::vector<uint32_t> burst;
    // From 2500 down to 1000 in steps of 100 makes 16 reads, the count expected of the CD drive in
    // the table below.
    for (uint32_t b = 2500; b >= 1000; b -= 100) burst.push_back(b);
    EXPECT_EQ(ReadBlocksSent(4), burst) << "MaxBlinks 1 gives one burst";

    struct {
        DiagnosticDevice* device;
        uint8_t target;
        int reads, defect_lists;
    } cases[] = {{cd, 4, 16, 0}, {small, 0, 0, 1}, {big, 1, 2001, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(description_of(c.device));
        // The CD drive has already run once above; without this its 16 reads would count as 32.
        sim_->scsi().clear_sent();
        fwtest::FrontEndDouble front;
        front.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
        const uint64_t start = plat::tick_count64();
        EXPECT_TRUE(RunTest(*test_of<SCSILEDTest>(c.device), front).passed);
        EXPECT_EQ(Sent(0x28, 0, c.target), c.reads);
        EXPECT_EQ(Sent(0x37, 0, c.target), c.defect_lists);
        EXPECT_GE(plat::tick_count64() - start, 1000u) << "one blink interval";
    }
    // The one record is from the unanswered run at the start; the three runs answered Yes added
    // none.
    EXPECT_EQ(errors_.Count(), 1u);
}

TEST_F(LedBenchTests, OnlyTheLastReadOfABurstCountsAndARetryThatPassedIsNamed) {
    struct {
        const char* fault;
        bool passed;
        std::vector<int32_t> errors;
    } cases[] = {
        {"scsi-fault 0:0:4:0 bad-block=2000\n", true, {}},
        {"scsi-fault 0:0:4:0 bad-block=1000\n", false, {661403}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        errors_.DestroyRecords();
        Identify(c.fault);
        CDROMDevice* cd = Device<CDROMDevice>("VS-CD48");
        SCSILEDTest* t = test_of<SCSILEDTest>(cd);
        set_spin(t->MaxBlinksControl(), 1);
        set_spin(t->RetriesControl(), 0);
        fwtest::FrontEndDouble front;
        // With the operator answering Yes, only the reads can decide the result.
        front.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
        Run r = RunTest(*t, front);
        EXPECT_EQ(r.passed, c.passed);
        EXPECT_EQ(error_numbers(), c.errors);
    }
}

TEST_F(LedBenchTests, TheFactoryLineCountsTheBlinksAfterTenSeconds) {
    Identify("", true);
    CDROMDevice* cd = Device<CDROMDevice>("VS-CD48");
    SCSILEDTest* t = test_of<SCSILEDTest>(cd);
    set_spin(t->BlinkIntervalControl(), 1);
    {
        // An operator who counted right.
        fwtest::FrontEndDouble front;
        // The answer is worked out when the prompt arrives, because the count is not known before
        // the run.
        front.operate(WM_DL_PROMPT_NUMBER, [t](const fwtest::Received&) {
            return std::optional<int32_t>(t->LastBlinkCount());
        });
        const uint64_t start = plat::tick_count64();
        Run r = RunTest(*t, front);
        EXPECT_TRUE(r.passed);
        EXPECT_EQ(r.numbers, 1u);
        EXPECT_EQ(r.questions, 0u);
        EXPECT_GE(plat::tick_count64() - start, 10'000u);
        EXPECT_GE(t->LastBlinkCount(), 1);
        EXPECT_LE(t->LastBlinkCount(), 6);
    }
    // Retries 0 and a wrong count: exactly one pass, the LED error.
    set_spin(t->RetriesControl(), 0);
    fwtest::FrontEndDouble front;
    front.operate(WM_DL_PROMPT_NUMBER, [t](const fwtest::Received&) {
        // One more than the true count is wrong whatever the count was.
        return std::optional<int32_t>(t->LastBlinkCount() + 1);
    });
    Run r = RunTest(*t, front);
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.numbers, 1u);
    EXPECT_EQ(error_numbers(), (std::vector<int32_t>{661411}));
}

TEST_F(LedBenchTests, TheBenchmarkTimesFivePhasesAndPostsTheirFigures) {
    Identify();
    CDROMDevice* cd = Device<CDROMDevice>("VS-CD48");
    DriveBenchmark* b = test_of<DriveBenchmark>(cd);
    ASSERT_NE(b, nullptr);
    std::vector<DriveBenchmark::Phase> phases;
    // Each phase is copied as it is reported, so the figures can be checked after the run.
    b->SetPhaseObserver([&](int, const DriveBenchmark::Phase& p) { phases.push_back(p); });
    sim_->scsi().clear_sent();
    Run r = RunTest(*b);
    EXPECT_TRUE(r.passed);
    ASSERT_EQ(phases.size(), 5u);
    // The rate is of what the phase read: its reads of one 2,048-byte block.
    std::vector<uint32_t> kb;
    size_t counted = 0;
    for (const auto& p : phases) {
        kb.push_back(p.kb);
        // A block of 2,048 bytes is 2 KB, so 8000 KB stands for 4000 reads and 300 KB for 150.
        EXPECT_EQ(p.kb, p.reads * 2);
        counted += p.reads;
    }
    EXPECT_EQ(kb[0], 8000u);
    EXPECT_EQ(kb[2], 300u);
    EXPECT_EQ(kb[4], 2004u) << "total - 1 down to total - 1002, both ends read";
    const std::vector<uint32_t> reads = ReadBlocksSent(4);
    // Equal counts show that the drive got no READ(10) outside the five phases.
    ASSERT_EQ(reads.size(), counted);
    EXPECT_EQ(reads[0], 1u);
    // With block 1 first and block 4000 as the 4000th read, the increasing phase starts at block
    // 1, not 0.
    EXPECT_EQ(reads[3999], 4000u);
    EXPECT_EQ(reads.back(), cd->GetTotalBlocks() - 1 - 1001) << "the decreasing phase: 1001 blocks down from total - 1";
    // Two lines a phase (seconds, then KB/sec) and the total.
    ASSERT_EQ(r.tty.size(), 11u);
    EXPECT_NE(r.tty[0].find("Increasing Sequential: "), std::string::npos);
    EXPECT_NE(r.tty[0].find(" seconds"), std::string::npos);
    EXPECT_NE(r.tty[1].find(" KB/sec"), std::string::npos);
    EXPECT_NE(r.tty[9].find("Decreasing Sequential: "), std::string::npos);
    EXPECT_NE(r.tty[10].find("Total: "), std::string::npos);
    EXPECT_TRUE(error_numbers().empty());
}

TEST_F(LedBenchTests, AReadErrorInTheRandomPhaseStopsTheBenchmarkThere) {
    Identify();
    CDROMDevice* cd = Device<CDROMDevice>("VS-CD48");
    auto owned = std::make_unique<LbFailingCdrom>();
    // The plain pointer is taken before the move hands ownership to the device, so the observer
    // can still reach the drive.
    LbFailingCdrom* drive = owned.get();
    cd->AdoptDrive(std::move(owned));
    DriveBenchmark* b = test_of<DriveBenchmark>(cd);
    int timed = 0;
    b->SetPhaseObserver([&](int phase, const DriveBenchmark::Phase&) {
        ++timed;
        // Phases count from 0 and are reported once timed, so setting the flag at phase 1 makes
        // the third phase meet the first failing read.
        if (phase == 1) drive->failing = true;  // the diverging phase is the last good one
    });
    Run r = RunTest(*b);
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(timed, 2);
    EXPECT_EQ(error_numbers(), (std::vector<int32_t>{663722}));
    // Two lines for each of the two timed phases and one total make five; the failed phase adds
    // none.
    ASSERT_EQ(r.tty.size(), 5u);
    EXPECT_NE(r.tty.back().find("Total: "), std::string::npos) << "the total is posted all the same";
}

TEST_F(LedBenchTests, TheTransferSpeedCheckGoesOnlyToArrayDrives) {
    Identify();
    HardDiskDevice* disk = Device<HardDiskDevice>("VS9100 DISK");
    ASSERT_NE(disk, nullptr);
    std::vector<std::string> boxes;
    // The hook answers OK in place of a real message box and keeps the text, so a box that should
    // not appear is caught at the end.
    plat::set_message_box_hook([&](uint32_t, const std::string& text, const std::string&, uint32_t) {
        boxes.push_back(text);
        return plat::kIdOk;
    });
    // A plain disk never gets the controller's vendor read.
    sim_->scsi().clear_sent();
    Run r = RunTest(*test_of<DataSpeedTest>(disk));
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(Sent(0x26, 0, 0), 0);
    EXPECT_TRUE(error_numbers().empty());

    struct {
        uint8_t target;
        bool passed;
        std::vector<int32_t> errors;
    } cases[] = {{1, true, {}}, {2, false, {654524}}, {0, false, {654524}}};  // U320, U160, the volume refuses
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.target));
        errors_.DestroyRecords();
        // The device stays the same and only its drive is swapped, for one on adapter 1, which is
        // what makes it an array drive.
        disk->AdoptDrive(std::make_unique<VslCissPhysicalDisk>(1, 0, c.target, 0, 0, nullptr));
        EXPECT_TRUE(disk->IsArrayDrive());
        Run run = RunTest(*test_of<DataSpeedTest>(disk));
        EXPECT_EQ(run.passed, c.passed);
        EXPECT_EQ(error_numbers(), c.errors);
    }
    EXPECT_TRUE(boxes.empty()) << "a failed read shows nothing";
    // The hook holds a reference to the local boxes, so it must be removed before the test
    // returns. A fatal assertion added after the hook is set could return early and leave it in
    // place.
    plat::set_message_box_hook(nullptr);
}

}  // namespace
