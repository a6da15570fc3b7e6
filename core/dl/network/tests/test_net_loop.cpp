// The common loop of the network tests and the short checks, launched on
// their own thread against the collecting front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dl_params_classes.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "net_device.h"
#include "net_ids.h"
#include "net_library.h"
#include "net_test.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// A check that answers from a script, counting its calls.
class ScriptedTest : public NetworkTest {
public:
    ScriptedTest(int32_t id, NetDevice* device, std::vector<int> script)
        : NetworkTest(IDS_NET_IRQ_TEST, IDS_KEY_NET_IRQ, id, device), script_(std::move(script)) {}
    bool CreateTestRecord() override { return CreateRecord({4, 0xFFFFFFFFu, 1, 1, kNetAllLevels}); }
    int32_t Check() override {
        BeginCheck();
        const int r = calls < script_.size() ? script_[calls] : script_.back();
        ++calls;
        return r ? 1 : Fail();
    }
    size_t calls = 0;

private:
    std::vector<int> script_;
};

class NetLoop : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        std::string error;
        auto m = plat::make_machine("sim:" + std::string(VSL_SIM_MACHINES) + "/network", &error);
        ASSERT_TRUE(m) << error;
        plat::install_machine(std::move(m));
        plat::set_os_profile(plat::OsProfile::WinXp);
        SetUserLevelEx(kNetModuleName, 4);
        library_ = new NetDiagnosticLibrary(kNetModuleName, 1, plat::module_find(kNetModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        library_->Identify();
    }
    void TearDown() override {
        library_->StopAllTests();
        library_->Uninitialize();
        delete library_;
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::reset_os_profile();
    }
    NetDevice* device_named(const char* interface_name) {
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<NetDevice*>(library_->GetDevice(id)))
                if (std::string(d->GetAdapter()->ndis_name) == interface_name) return d;
        return nullptr;
    }
    template <class T>
    T* test_of(NetDevice* d) {
        for (int32_t id = 0; d && id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(d->GetTest(id))) return t;
        return nullptr;
    }
    ScriptedTest* scripted(std::vector<int> script) {
        NetDevice* d = device_named("eth0");
        const int32_t id = d->GetNextTestId();
        auto* t = new ScriptedTest(id, d, std::move(script));
        d->SetTest(t, id);
        // Records are built under the parameter area's lock, as identification does.
        library_->LockTestParameterArea();
        EXPECT_TRUE(d->CreateTestRecord(id));
        library_->UnlockTestParameterArea();
        return t;
    }
    void set_spin(int32_t offset, int32_t value) {
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(offset));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }
    struct Outcome {
        bool passed = false, aborted = false;
        std::vector<uint16_t> keys;
        int32_t number = 0;
        size_t errors = 0;
        std::vector<int32_t> progress;
    };
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front) {
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, test.GetDevice()->GetDeviceId(), test.GetTestId());
        request.window = front.window();
        request.recordNumber = 3;
        request.testMode = kDLModeInteractive;
        request.errorList = errors_.RequestHandle();
        DLReply reply = fwtest::make_reply();
        Outcome out;
        const uint32_t before = errors_.Count();
        if (!test.Launch(&request, &reply)) {
            ADD_FAILURE() << "not launched";
            return out;
        }
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        plat::pump_messages();
        out.passed = !front.of(WM_DL_TEST_PASSED).empty();
        out.aborted = !front.of(WM_DL_TEST_ABORTED).empty();
        out.errors = errors_.Count() - before;
        if (out.errors) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            out.keys = {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()};
            out.number = e->GetErrorNumber();
        }
        return out;
    }
    Outcome launch(DiagnosticTest& test) {
        fwtest::FrontEndDouble front;
        return launch(test, front);
    }
    NetDiagnosticLibrary* library_ = nullptr;
    ZVXErrorEventList errors_;
};

TEST_F(NetLoop, RetriesAndRepeatsCountTheChecks) {
    const struct {
        const char* name;
        int32_t retries, repeats;
        std::vector<int> script;
        size_t calls;
        bool passed;
    } cases[] = {
        {"always failing", 3, 1, {0}, 4, false},
        {"third of five fails", 1, 5, {1, 1, 0, 1}, 8, true},
        {"passes at once", 3, 2, {1}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTest* t = scripted(c.script);
        set_spin(t->RetriesOffset(), c.retries);
        set_spin(t->RepeatsOffset(), c.repeats);
        const Outcome o = launch(*t);
        EXPECT_EQ(t->calls, c.calls);
        EXPECT_EQ(o.passed, c.passed);
        if (!c.passed) {
            ASSERT_EQ(o.errors, 1u);
            EXPECT_EQ(o.keys, (std::vector<uint16_t>{60, 4, 1}));
            EXPECT_EQ(o.number, 609604);
        }
    }
}

TEST_F(NetLoop, TheCableCheckFollowsTheLinkUnlessTheFlagIsClear) {
    NetDevice* up = device_named("eth0");
    NetDevice* down = device_named("eth1");
    ASSERT_TRUE(up && down);
    ASSERT_TRUE(test_of<NetCableTest>(up) && test_of<NetCableTest>(down));
    EXPECT_TRUE(launch(*test_of<NetCableTest>(up)).passed);
    NetCableTest* t = test_of<NetCableTest>(down);
    set_spin(t->RetriesOffset(), 1);
    const Outcome o = launch(*t);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.number, 609617);
    down->GetAdapter()->cable = 0;
    EXPECT_TRUE(launch(*t).passed);
}

TEST_F(NetLoop, TheSpeedCheckComparesWithTheLinkInMegabits) {
    NetDevice* d = device_named("eth0");
    ASSERT_TRUE(test_of<NetSpeedTest>(d));
    // The text starts as the speed found at identification.
    EXPECT_TRUE(launch(*test_of<NetSpeedTest>(d)).passed);
    EXPECT_EQ(d->GetAdapter()->link_speed / 10000, 1000u);
}

TEST_F(NetLoop, TheLedCheckTakesTheOperatorsAnswer) {
    NetDevice* d = device_named("eth0");
    NetLEDTest* t = test_of<NetLEDTest>(d);
    ASSERT_TRUE(t);
    set_spin(t->RetriesOffset(), 1);
    for (int answer : {11, 10}) {
        SCOPED_TRACE(answer);
        fwtest::FrontEndDouble front;
        front.script(WM_DL_PROMPT_YES_NO, answer);
        front.script(WM_DL_PROMPT_YES_NO, answer);
        const Outcome o = launch(*t, front);
        EXPECT_EQ(o.passed, answer != 10);
        if (answer == 10) EXPECT_EQ(o.number, 609613);
    }
}

TEST_F(NetLoop, TheIrqCheckNeedsAnInterrupt) {
    NetDevice* d = device_named("eth0");
    NetIRQTest* t = test_of<NetIRQTest>(d);
    ASSERT_TRUE(t) << "the sim adapter has an interrupt";
    EXPECT_TRUE(launch(*t).passed);
    d->GetAdapter()->interrupt_text[0] = '\0';
    set_spin(t->RetriesOffset(), 1);
    EXPECT_EQ(launch(*t).number, 609604);
}

}  // namespace
