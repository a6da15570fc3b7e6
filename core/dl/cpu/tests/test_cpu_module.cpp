// mod_cpu loaded as the front end loads it: its exports, its driver, its
// devices and the item it leaves for the speed test.
#include <cstring>
#include <memory>
#include <string>

#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/hardware.h"
#include "platform/services.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

using namespace fwtest;

constexpr const char* kModule = "MOD_CPU.DLL";

// Loads the module through the front end's own calls on the simulated reference machine, with the
// driver's service in place and the message boxes collected.
class CpuModule : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        plat::ServiceConfig cfg;
        cfg.name = "vncpu";
        cfg.image_path = "system32\\drivers\\vncpu.sys";
        plat::service_create(cfg);
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
            boxes_.push_back(caption + ": " + text);
            return plat::kIdOk;
        });
        std::string error;
        auto machine = plat::make_machine("sim:reference", &error);
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        // The utility library is taken down together with its service and started again, so that
        // it starts with the simulated machine already installed.
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        start_utility_library();
    }
    void TearDown() override {
        FrontEndTest::TearDown();
        plat::set_message_box_hook(nullptr);
        // Drops the manual clock that the speed test's case installs, so that it does not stay for
        // later tests.
        plat::set_clock(nullptr);
        plat::install_machine(nullptr);
        plat::service_stop("vncpu");
        plat::service_delete("vncpu");
    }
    std::string init_state() {
        // The buffer starts zeroed, so it holds a terminated text even if nothing is written to
        // it.
        char text[16] = {};
        GetSavedZVXItemEx("CPU", "InitState", text, sizeof text);
        return text;
    }
    std::vector<std::string> boxes_;
};

TEST_F(CpuModule, ExportsItsEntryFunctionsAndTheProcessorIdentification) {
    Module& m = load(kModule);
    expect_exports(m, {"GetProcessorInfo"}, {"McaIdThreadProc", "g_NcpuChecksums"});
}

TEST_F(CpuModule, ASpeedTestsMarkIsResetWhenTheModuleGoes) {
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    EXPECT_TRUE(boxes_.empty());
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    TestInfoRecord info;
    // Finds the device and test ids by name and fills info with them. The returned index serves as
    // the record number of the launch.
    const int32_t index = GetDeviceTestEx(&info, "CPU1", "Speed Test", ~0u);
    ASSERT_GT(index, 0);

    // With a manual clock the speed test does not depend on how fast real time passes on this
    // host.
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    FrontEndDouble front;
    ZVXErrorEventList errors;
    DLRequest request = make_request(DL_LAUNCH_TEST, info.DeviceId, info.TestId);
    request.window = front.window();
    request.recordNumber = index;
    request.errorList = errors.RequestHandle();
    DLReply reply = make_reply();
    ASSERT_EQ(send(m, request, reply), kDLSucceeded);
    // Waits for the test's thread to end, so that its messages are all in before they are counted,
    // and errors is no longer in use by it.
    front.run_until_ended(read_block(reply.threadData).threadHandle);
    EXPECT_EQ(front.of(WM_DL_TEST_PASSED).size(), 1u);
    EXPECT_EQ(init_state(), "1");

    // A terminate request resets it, and so does the module's end.
    DLRequest stop = make_request(DL_TERMINATE_TEST, info.DeviceId, info.TestId);
    DLReply stopped = make_reply();
    EXPECT_EQ(send(m, stop, stopped), kDLSucceeded);
    EXPECT_EQ(init_state(), "0");
    // The terminate request has just set the mark to 0. It is put back to 1 so that the reset by
    // DL_DESTROY can be seen.
    SaveZVXItemEx("CPU", "InitState", "1");
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
    EXPECT_EQ(init_state(), "0");
    errors.DestroyRecords();
}

TEST_F(CpuModule, WithoutItsDriverTheModuleDoesNotInitialise) {
    // Replaces the service from SetUp before the module is loaded, because the driver is opened
    // when the library is created.
    plat::service_delete("vncpu");
    plat::ServiceConfig cfg;
    cfg.name = "vncpu";
    cfg.image_path = "system32\\drivers\\vncpu_gone.sys";
    plat::service_create(cfg);
    Module& m = load(kModule);
    DLReply reply{};
    EXPECT_EQ(create(m, &reply), kDLFailed);
    EXPECT_EQ(reply.status, DL_STATUS_INITIALIZE);
    EXPECT_EQ(boxes_, std::vector<std::string>{"Error: Failed Loading VN_CPU Device Driver"});
}

}  // namespace
