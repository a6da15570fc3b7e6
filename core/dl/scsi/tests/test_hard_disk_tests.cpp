// The spin, self-test and defect tests of a simulated disk, on the test
// clock, with the errors they post.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dl_param_area.h"
#include "param_setters.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "hard_disk_device.h"
#include "hard_disk_tests.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "scsi_library.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

class HardDiskTests : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::set_administrator_for_test(true);
    }
    void TearDown() override {
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
        }
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::set_administrator_for_test(std::nullopt);
        plat::reset_os_profile();
    }
    void Disk(const std::string& keys = "", const std::string& faults = "") {
        std::ofstream(file("machine")) << "name test\nmemory 2M\nscsi-adapter 0\n"
                                       << "scsi-unit 0:0:0:0 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" \"VD1\" "
                                          "blocks=3001 "
                                       << keys << "\n"
                                       << faults;
        std::string error;
        auto machine = plat::make_machine("sim:" + file("machine"), &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
        library_ = new SCSIDiagnosticLibrary(kScsiModuleName, 1, plat::module_find(kScsiModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
        disk_ = dynamic_cast<HardDiskDevice*>(library_->GetDevice(0));
        if (!disk_) throw std::runtime_error("the disk has no device");
    }
    // Between cases of a table: a fresh machine.
    void Again(const std::string& keys, const std::string& faults) {
        TearDown();
        SetUp();
        Disk(keys, faults);
    }
    template <class T>
    T* Test() {
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(disk_->GetTest(id))) return t;
        ADD_FAILURE() << "no such test";
        return nullptr;
    }
    struct Outcome {
        bool passed = false, aborted = false;
    };
    Outcome Launch(DiagnosticTest* test) {
        Outcome out;
        if (!test) return out;
        fwtest::FrontEndDouble front;
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, test->GetDevice()->GetDeviceId(), test->GetTestId());
        request.window = front.window();
        request.recordNumber = 3;
        request.testMode = kDLModeUnattended;
        request.errorList = errors_.RequestHandle();
        DLReply reply = fwtest::make_reply();
        if (!test->Launch(&request, &reply)) {
            ADD_FAILURE() << "not launched";
            return out;
        }
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        plat::pump_messages();
        out.passed = !front.of(WM_DL_TEST_PASSED).empty();
        out.aborted = !front.of(WM_DL_TEST_ABORTED).empty();
        return out;
    }
    void Set(const ZVXSpinButton* control, int32_t value) {
        fwtest::set_spin(*library_, control, value);
    }
    std::vector<VErrorClass*> Errors() {
        std::vector<VErrorClass*> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i));
        return out;
    }
    static uint32_t Item(VErrorClass* e, const char* name) {
        const Typeless* t = e->FindItem(name);
        return t ? t->GetUnsigned() : 0xDEADBEEF;
    }
    int Sent(uint8_t opcode) {
        int n = 0;
        for (const auto& s : sim_->scsi().sent()) n += !s.cdb.empty() && s.cdb[0] == opcode;
        return n;
    }

    std::shared_ptr<plat::ManualClock> clock_ = std::make_shared<plat::ManualClock>();
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    SCSIDiagnosticLibrary* library_ = nullptr;
    HardDiskDevice* disk_ = nullptr;
};

TEST_F(HardDiskTests, TheGoodDiskSpinsDownAndUpAndPassesItsSelfTestAndDefectList) {
    Disk();
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(Test<SpindownTest>()).passed);
    EXPECT_EQ(Sent(0x1B), 2);  // stop, start
    EXPECT_TRUE(Launch(Test<GrownDefectsTest>()).passed);
    const uint64_t start = plat::tick_count64();
    EXPECT_TRUE(Launch(Test<EOSTTest>()).passed);
    // The sim's 120-second self-test, followed once a minute after 16 s.
    EXPECT_GE(plat::tick_count64() - start, 120'000u);
    EXPECT_LT(plat::tick_count64() - start, 300'000u);
    EXPECT_TRUE(Errors().empty());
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
    EXPECT_FALSE(Launch(Test<EOSTTest>()).passed);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0]->GetErrorNumber(), 653342);
    EXPECT_STREQ(Errors()[0]->GetDescription(), "SelfTest Error Reported");
    EXPECT_EQ(Item(Errors()[0], "SelfTest Results Value"), 5u);

    // One that never ends is stopped at the limit (3 minutes for 120 s) and fails.
    Again("", "scsi-fault 0:0:0:0 self-test=15\n");
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(Test<EOSTTest>()).passed);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0]->GetErrorNumber(), 653356);
    // Value names keep 29 characters.
    EXPECT_EQ(Item(Errors()[0], "Vendor reports takes (seconds"), 120u);
    EXPECT_EQ(Item(Errors()[0], "Diag timed-out after (minutes"), 3u);
    EXPECT_EQ(Item(Errors()[0], "HDD Percent Done at abort"), 50u);
    int aborts = 0;
    for (const auto& s : sim_->scsi().sent()) aborts += s.cdb[0] == 0x1D && s.cdb[1] == 0x80;
    EXPECT_EQ(aborts, 1);

    // A drive that refuses the start twice fails, though it never showed progress.
    Again("", "scsi-fault 0:0:0:0 sense=1D:5/24/00\n");
    EXPECT_FALSE(Launch(Test<EOSTTest>()).passed);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0]->GetErrorNumber(), 653355);

    // No control page: the parameters cannot be read.
    Again("", "scsi-fault 0:0:0:0 sense=1A:5/24/00\n");
    EXPECT_FALSE(Launch(Test<EOSTTest>()).passed);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0]->GetErrorNumber(), 653343);
}

TEST_F(HardDiskTests, TheGrownListPassesAtItsLimitAndFailsAboveIt) {
    Disk("", "scsi-fault 0:0:0:0 grown-defects=5\n");
    EXPECT_TRUE(Launch(Test<GrownDefectsTest>()).passed);
    Again("", "scsi-fault 0:0:0:0 grown-defects=6\n");
    EXPECT_FALSE(Launch(Test<GrownDefectsTest>()).passed);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0]->GetErrorNumber(), 652121);
    EXPECT_STREQ(Errors()[0]->GetDescription(), "Defects Exceeded Limit");
    EXPECT_EQ(Item(Errors()[0], "Defects Allowed"), 5u);
    EXPECT_EQ(Item(Errors()[0], "Defects Found"), 6u);
    // A list longer than the buffer counts by its length field, read safely.
    Again("", "scsi-fault 0:0:0:0 grown-defects=500\n");
    EXPECT_FALSE(Launch(Test<GrownDefectsTest>()).passed);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Item(Errors()[0], "Defects Found"), 500u);

    Again("", "scsi-fault 0:0:0:0 sense=37:5/20/00\n");
    EXPECT_FALSE(Launch(Test<GrownDefectsTest>()).passed);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0]->GetErrorNumber(), 652120);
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
        EXPECT_FALSE(Launch(Test<SpindownTest>()).passed) << c.faults;
        ASSERT_EQ(Errors().size(), 1u) << c.faults;
        EXPECT_EQ(Errors()[0]->GetErrorNumber(), c.number) << c.faults;
    }
    // The gate refuses the stop: the disk is never stopped, the test ends aborted.
    Again("", "scsi-fault 0:0:0:0 gate=refuse\n");
    sim_->scsi().clear_sent();
    const auto out = Launch(Test<SpindownTest>());
    EXPECT_TRUE(out.aborted);
    EXPECT_FALSE(out.passed);
    EXPECT_EQ(Sent(0x1B), 0);
    EXPECT_TRUE(Errors().empty());
}

}  // namespace
