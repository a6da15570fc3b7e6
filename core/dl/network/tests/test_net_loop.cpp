// The common loop of the network tests and the short checks, launched on
// their own thread against the collecting front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_cable.h"
#include "net_fixture.h"
#include "net_irq.h"
#include "net_led.h"
#include "net_speed.h"

namespace {

// A check that answers from a script, counting its calls.
class ScriptedTest : public NetworkTest {
public:
    // Borrows the interrupt test's title and keyword, so its failures carry that test's error
    // number, 609604.
    ScriptedTest(int32_t id, NetDevice* device, std::vector<int> script)
        : NetworkTest(IDS_NET_IRQ_TEST, IDS_KEY_NET_IRQ, id, device), script_(std::move(script)) {}
    bool CreateTestRecord() override {
        // key2 is the middle one of the failure keys expected below, {60, 4, 1}.
        return CreateRecord({.key2 = 4, .multiThread = true, .displayMask = kNetAllLevels});
    }
    // Past the end of the script its last answer repeats, so {0} fails for ever. The script must
    // not be empty, since back() needs an element.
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

class NetLoop : public nettest::NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        identify_on("network");
    }
    // Adds a scripted test to eth0 under the next free id. The device has to hold the test before
    // its record can be created by that id; the caller only borrows the pointer.
    ScriptedTest* scripted(std::vector<int> script) {
        NetDevice* d = device_named("eth0");
        const int32_t id = d->GetNextTestId();
        auto* t = new ScriptedTest(id, d, std::move(script));
        t->SetRunFlags(false, true);  // as the interrupt test's row
        d->SetTest(t, id);
        // Records are built under the parameter area's lock, as identification does.
        library_->LockTestParameterArea();
        EXPECT_TRUE(d->CreateTestRecord(id));
        library_->UnlockTestParameterArea();
        return t;
    }
};

// A failure uses up one retry and starts the repeats afresh. With 1 retry and 5 repeats the script
// 1, 1, 0 ends the first series at call 3, and five good checks follow: 3 + 5 = 8. A check that
// always fails is called once and then 3 times more, 4 in all.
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
        set_spin(t->RetriesControl(), c.retries);
        set_spin(t->RepeatsControl(), c.repeats);
        // The errors of earlier cases are still in the list, so only the growth is compared.
        const size_t before = errors().size();
        const Outcome o = launch(*t);
        EXPECT_EQ(t->calls, c.calls);
        EXPECT_EQ(o.passed, c.passed);
        if (!c.passed) {
            ASSERT_EQ(errors().size() - before, 1u);
            EXPECT_EQ(o.keys, (std::vector<uint16_t>{60, 4, 1}));
            EXPECT_EQ(o.error, 609604);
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
    set_spin(t->RetriesControl(), 1);
    const Outcome o = launch(*t);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.error, 609617);
    // With the flag cleared the same test passes although the link is still down.
    down->GetAdapter()->cable = 0;
    EXPECT_TRUE(launch(*t).passed);
}

TEST_F(NetLoop, TheSpeedCheckComparesWithTheLinkInMegabits) {
    NetDevice* d = device_named("eth0");
    ASSERT_TRUE(test_of<NetSpeedTest>(d));
    // The text starts as the speed found at identification.
    EXPECT_TRUE(launch(*test_of<NetSpeedTest>(d)).passed);
    // 10000000 units of 100 bits per second, divided by 10000, are 1000 megabits.
    EXPECT_EQ(d->GetAdapter()->link_speed / 10000, 1000u);
}

TEST_F(NetLoop, TheLedCheckTakesTheOperatorsAnswer) {
    NetDevice* d = device_named("eth0");
    NetLEDTest* t = test_of<NetLEDTest>(d);
    ASSERT_TRUE(t);
    set_spin(t->RetriesControl(), 1);
    for (int answer : {11, 10}) {
        SCOPED_TRACE(answer);
        // A new front end for each answer keeps an unused reply from reaching the next round. Two
        // replies are scripted because the one retry asks the operator again after a 10, which
        // counts as a failure.
        fwtest::FrontEndDouble front;
        front.script(WM_DL_PROMPT_YES_NO, answer);
        front.script(WM_DL_PROMPT_YES_NO, answer);
        const Outcome o = launch(*t, front);
        EXPECT_EQ(o.passed, answer != 10);
        if (answer == 10) EXPECT_EQ(o.error, 609613);
    }
}

TEST_F(NetLoop, TheIrqCheckNeedsAnInterrupt) {
    NetDevice* d = device_named("eth0");
    NetIRQTest* t = test_of<NetIRQTest>(d);
    ASSERT_TRUE(t) << "the sim adapter has an interrupt";
    EXPECT_TRUE(launch(*t).passed);
    // The test was added at identification, while the interrupt was known, so it can still be
    // launched after the text is emptied.
    d->GetAdapter()->interrupt_text[0] = '\0';
    set_spin(t->RetriesControl(), 1);
    EXPECT_EQ(launch(*t).error, 609604);
}

}  // namespace
