// The spin, self-test and defect tests of a simulated disk, on the test
// clock, with the errors they post.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dl_param_area.h"
#include "front_end_double.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "scsi_eost.h"
#include "scsi_fixture.h"
#include "scsi_grown_defects.h"
#include "scsi_hard_disk_device.h"
#include "scsi_library.h"
#include "scsi_spindown.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

class HardDiskTests : public scsitest::ScsiFixture {
protected:
    void Disk(const std::string& keys = "", const std::string& faults = "") {
        start_disk(disk_machine("blocks=3000 " + keys) + faults);
    }
    // Between cases of a table: a fresh machine.
    void Again(const std::string& keys, const std::string& faults) {
        TearDown();
        SetUp();
        Disk(keys, faults);
    }
    int Sent(uint8_t opcode) {
        int n = 0;
        for (const auto& s : sim_->scsi().sent()) n += !s.cdb.empty() && s.cdb[0] == opcode;
        return n;
    }
};

TEST_F(HardDiskTests, TheGoodDiskSpinsDownAndUpAndPassesItsSelfTestAndDefectList) {
    Disk();
    sim_->scsi().clear_sent();
    EXPECT_TRUE(launch(*test_of<SpindownTest>(disk_)).passed);
    EXPECT_EQ(Sent(0x1B), 2);  // stop, start
    EXPECT_TRUE(launch(*test_of<GrownDefectsTest>(disk_)).passed);
    const uint64_t start = plat::tick_count64();
    EXPECT_TRUE(launch(*test_of<EOSTTest>(disk_)).passed);
    // The sim's 120-second self-test, followed once a minute after 16 s.
    EXPECT_GE(plat::tick_count64() - start, 120'000u);
    EXPECT_LT(plat::tick_count64() - start, 300'000u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(HardDiskTests, SelfTestTimesFollowTheDrivesEstimate) {
    struct Case {
        uint32_t seconds, minutes;
    } cases[] = {{0, 50}, {30, 2}, {60, 2}, {600, 15}, {120, 3}};
    for (const Case& c : cases) {
        Again("self-test-seconds=" + std::to_string(c.seconds), "");
        uint32_t s = 1, m = 0;
        EXPECT_EQ(disk_->GetSelfTestTime(&s, &m), ZVX_SCSI_DONE);
        EXPECT_EQ(s, c.seconds);
        EXPECT_EQ(m, c.minutes) << c.seconds;
    }
}

TEST_F(HardDiskTests, SelfTestFailuresCarryTheirCodesAndValues) {
    // A failing self-test names its result.
    Disk("", "scsi-fault 0:0:0:0 self-test=5\n");
    EXPECT_FALSE(launch(*test_of<EOSTTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 653342);
    EXPECT_STREQ(errors()[0]->GetDescription(), "SelfTest Error Reported");
    EXPECT_EQ(item(errors()[0], "SelfTest Results Value"), 5u);

    // One that never ends is stopped at the limit (3 minutes for 120 s) and fails.
    Again("", "scsi-fault 0:0:0:0 self-test=15\n");
    sim_->scsi().clear_sent();
    EXPECT_FALSE(launch(*test_of<EOSTTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 653356);
    // Value names keep 29 characters.
    EXPECT_EQ(item(errors()[0], "Vendor reports takes (seconds"), 120u);
    EXPECT_EQ(item(errors()[0], "Diag timed-out after (minutes"), 3u);
    EXPECT_EQ(item(errors()[0], "HDD Percent Done at abort"), 50u);
    int aborts = 0;
    for (const auto& s : sim_->scsi().sent()) aborts += s.cdb[0] == 0x1D && s.cdb[1] == 0x80;
    EXPECT_EQ(aborts, 1);

    // A drive that refuses the start twice fails, though it never showed progress.
    Again("", "scsi-fault 0:0:0:0 sense=1D:5/24/00\n");
    EXPECT_FALSE(launch(*test_of<EOSTTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 653355);

    // No control page: the parameters cannot be read.
    Again("", "scsi-fault 0:0:0:0 sense=1A:5/24/00\n");
    EXPECT_FALSE(launch(*test_of<EOSTTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 653343);
}

TEST_F(HardDiskTests, TheGrownListPassesAtItsLimitAndFailsAboveIt) {
    Disk("", "scsi-fault 0:0:0:0 grown-defects=5\n");
    EXPECT_TRUE(launch(*test_of<GrownDefectsTest>(disk_)).passed);
    Again("", "scsi-fault 0:0:0:0 grown-defects=6\n");
    EXPECT_FALSE(launch(*test_of<GrownDefectsTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 652121);
    EXPECT_STREQ(errors()[0]->GetDescription(), "Defects Exceeded Limit");
    EXPECT_EQ(item(errors()[0], "Defects Allowed"), 5u);
    EXPECT_EQ(item(errors()[0], "Defects Found"), 6u);
    // A list longer than the buffer counts by its length field, read safely.
    Again("", "scsi-fault 0:0:0:0 grown-defects=500\n");
    EXPECT_FALSE(launch(*test_of<GrownDefectsTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(item(errors()[0], "Defects Found"), 500u);

    Again("", "scsi-fault 0:0:0:0 sense=37:5/20/00\n");
    EXPECT_FALSE(launch(*test_of<GrownDefectsTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 652120);
}

TEST_F(HardDiskTests, SpinFailuresAndAUnitTheGateKeepsSpinning) {
    struct Case {
        const char* faults;
        int32_t number;
    } cases[] = {{"scsi-fault 0:0:0:0 sense=1B:4/44/00\n", 652018},
                 // Starts, but stays not ready past the limit.
                 {"scsi-fault 0:0:0:0 sense=00:2/04/01\n", 652029}};
    for (const Case& c : cases) {
        Again("", c.faults);
        EXPECT_FALSE(launch(*test_of<SpindownTest>(disk_)).passed) << c.faults;
        ASSERT_EQ(errors().size(), 1u) << c.faults;
        EXPECT_EQ(errors()[0]->GetErrorNumber(), c.number) << c.faults;
    }
    // The gate refuses the stop: the disk is never stopped, the test ends aborted.
    Again("", "scsi-fault 0:0:0:0 gate=refuse\n");
    sim_->scsi().clear_sent();
    const auto out = launch(*test_of<SpindownTest>(disk_));
    EXPECT_TRUE(out.aborted);
    EXPECT_FALSE(out.passed);
    EXPECT_EQ(Sent(0x1B), 0);
    EXPECT_TRUE(errors().empty());
}

}  // namespace
