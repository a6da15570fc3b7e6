// The port's tests on simulated UARTs: the divisors, the register test and
// its faults, both loop-backs with and without their plug, and the infrared
// test's shortcut folder.
#include <filesystem>
#include <vector>

#include "ser_fixture.h"

namespace sertest {
namespace {

// These tests launch the port's own tests against a simulated UART whose plug and faults are given
// on the port's line, then check the outcome, the error records and the state of the UART. A test
// first gets COM1 from port_with, which builds the machine and identifies it, and then asks that
// port for the test to launch. An error's keys are the family 11, a number that differs by test (1
// register, 2 internal, 3 external, 5 infrared) and a third for the step that failed.
class SerTests : public SerFixture {
protected:
    SerialPort* port_with(const std::string& line) {
        use_reference_with(line + "\n");
        identify();
        return library_->FindPort(1);
    }
    // The count is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The list may therefore come back empty, and callers assert that it is not before they
    // take the first record.
    std::vector<VErrorClass*> only_error() {
        auto e = errors();
        EXPECT_EQ(e.size(), 1u);
        return e;
    }
};

// Most rows are 115200 divided by the rate, 300 giving 384. The last, 14400, is not among the
// rates the loop-back tests offer and takes the fallback 6, where the division would give 8.
TEST(SerDivisors, EachRateHasItsDivisor) {
    const std::pair<uint32_t, uint16_t> cases[] = {{300, 384}, {600, 192}, {1200, 96},  {2400, 48}, {4800, 24},
                                                   {9600, 12}, {19200, 6}, {38400, 3},  {57600, 2}, {115200, 1},
                                                   {14400, 6}};
    for (const auto& [baud, divisor] : cases) EXPECT_EQ(SerBaudDivisor(baud), divisor) << baud;
}

TEST_F(SerTests, TheRegisterTestPassesAndLeavesTheUartAsItWas) {
    SerialPort* port = port_with("com 1 0x3F8");
    ASSERT_TRUE(port);
    sim::Uart16550* uart = sim_->serial().uart(1);
    // Read after identification, so the comparison below covers only what the register test itself
    // did to the UART.
    const uint16_t divisor = uart->divisor();
    EXPECT_TRUE(launch(*test_of<RegisterTest>(port)).passed);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(uart->divisor(), divisor);
    // A handle of 0 shows that the test closed the port it had opened.
    EXPECT_EQ(port->GetHandle(), 0u);
}

TEST_F(SerTests, AStuckBitFailsItsRegisterWithTheValueItShouldHaveHeld) {
    struct Case {
        const char* stuck;
        uint16_t key3;
        int32_t number;
        uint8_t expected, actual;
    };
    // A fault reads register, bit, level. Bit 3 of the modem control stuck at 0 fails when 8 is
    // written and 0 comes back; bit 0 stuck at 1 fails when 0 is wanted and 1 is read. The third
    // key and the error number go with the register: 2 and 115003 for modem control, 3 and 115002
    // for line control.
    const Case cases[] = {{"mcr:3:0", 2, 115003, 8, 0}, {"lcr:2:0", 3, 115002, 4, 0}, {"mcr:0:1", 2, 115003, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stuck);
        SerialPort* port = port_with(std::string("com 1 0x3F8 stuck=") + c.stuck);
        auto* test = test_of<RegisterTest>(port);
        ASSERT_TRUE(test);
        const uint32_t start = plat::tick_count();
        EXPECT_FALSE(launch(*test).passed);
        // It retried the value for a second before it gave up.
        EXPECT_GE(plat::tick_count() - start, 1000u);
        EXPECT_EQ(test->expected, c.expected);
        EXPECT_EQ(test->actual, c.actual);
        auto e = only_error();
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(keys(e[0]), (std::vector<uint16_t>{11, 1, c.key3}));
        EXPECT_EQ(e[0]->GetErrorNumber(), c.number);
        TearDown();
        SetUp();
    }
}

// The port is free during identification, otherwise it would have no register test to launch. It
// is taken only afterwards, so the test's own open fails and the run ends as aborted, with no
// error record.
TEST_F(SerTests, TheRegisterTestAbortsWithoutTouchingAPortThatDidNotOpen) {
    SerialPort* port = port_with("com 1 0x3F8");
    auto* test = test_of<RegisterTest>(port);
    ASSERT_TRUE(test);
    // Another program opens it after identification.
    const plat::CommHandle other = plat::comm_open("COM1");
    ASSERT_NE(other, 0u);
    sim::Uart16550* uart = sim_->serial().uart(1);
    // Taken after the other program's open, so a change by that open is not put down to the test.
    const uint8_t mcr = uart->mcr();
    const Outcome out = launch(*test);
    EXPECT_TRUE(out.aborted);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(uart->mcr(), mcr);
    plat::comm_close(other);
}

TEST_F(SerTests, TheQuickInternalLoopbackSendsOneToPAtTheTwoFastRates) {
    SerialPort* port = port_with("com 1 0x3F8");
    auto* test = test_of<InternalLoopbackTest>(port);
    ASSERT_TRUE(test);
    sim::Uart16550* uart = sim_->serial().uart(1);
    EXPECT_TRUE(launch(*test).passed);
    std::vector<std::pair<uint16_t, uint8_t>> register_bytes;
    // Entries pair the divisor in force with the byte sent; 3 is 38400 baud and 2 is 57600.
    for (const auto& s : uart->sent())
        if (s.first == 3 || s.first == 2) register_bytes.push_back(s);
    std::vector<std::pair<uint16_t, uint8_t>> want;
    for (uint16_t divisor : {3, 2})
        for (uint8_t c = '1'; c <= 'P'; ++c) want.emplace_back(divisor, c);
    // The line-level pass goes first ("ABCDE"); the UART's own loop-back
    // holds the bytes, so the line shows no data and the register pass runs.
    std::vector<std::pair<uint16_t, uint8_t>> tail(register_bytes.end() - std::min(register_bytes.size(), want.size()),
                                                    register_bytes.end());
    EXPECT_EQ(tail, want);
    // Bit 0x10 of the modem control register is the UART's loop-back; left set, it would cut the
    // port off from its line.
    EXPECT_EQ(uart->mcr() & 0x10, 0);
}

TEST_F(SerTests, AUartThatDropsItsLoopbackFailsTheInternalTest) {
    SerialPort* port = port_with("com 1 0x3F8 fault=no-loopback");
    auto* test = test_of<InternalLoopbackTest>(port);
    ASSERT_TRUE(test);
    EXPECT_FALSE(launch(*test).passed);
    // The first byte of the register pass is already the one that fails, so the walk stops there.
    EXPECT_EQ(test->expected, '1');
    auto e = only_error();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(keys(e[0]), (std::vector<uint16_t>{11, 2, 1}));
    EXPECT_EQ(e[0]->GetErrorNumber(), 115004);
}

// A failure names the values it compared: the modem status wanted and read
// when the data came back; none when nothing came back to compare.
TEST_F(SerTests, TheExternalLoopbackNeedsThePlugAndItsCarrierAsSet) {
    struct Case {
        const char* plug;
        bool noCd;
        bool passes;
        std::vector<uint32_t> values;  // expected, actual
    };
    // 0x30 is clear to send with data set ready, and carrier detect adds 0x80 to make 0xB0. The
    // carrier must match the setting both ways: a missing one fails when it is expected, and a
    // present one fails when the no-carrier box is ticked.
    const Case cases[] = {
        {"plug=loopback", false, true, {}},
        {"plug=loopback-nocd", true, true, {}},
        {"plug=loopback-nocd", false, false, {0xB0, 0x30}},
        {"plug=loopback", true, false, {0x30, 0xB0}},
        {"plug=none", false, false, {}},
        {"plug=loopback fault=line-broken", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plug) + (c.noCd ? " NoCD" : ""));
        SerialPort* port = port_with(std::string("com 1 0x3F8 ") + c.plug);
        auto* test = test_of<ExternalLoopbackTest>(port);
        ASSERT_TRUE(test);
        // Set in each pass, since the box belongs to the test object that identification has just
        // built.
        set_selected(test->noCarrier.get(), c.noCd ? 1 : 0);
        const Outcome out = launch(*test);
        EXPECT_EQ(out.passed, c.passes);
        if (!c.passes) {
            auto e = only_error();
            ASSERT_FALSE(e.empty());
            EXPECT_EQ(keys(e[0]), (std::vector<uint16_t>{11, 3, 1}));
            std::vector<uint32_t> values;
            // The items come in the order expected, actual; a failure with nothing to compare has
            // none, which matches the empty lists above.
            for (uint16_t i = 0; i < e[0]->GetItemCount(); ++i) values.push_back(e[0]->GetItem(i)->GetUnsigned());
            EXPECT_EQ(values, c.values);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(SerTests, TheExternalLoopbackAsksForThePlugBetweenAttemptsOnlyWhenSomeoneWatches) {
    struct Case {
        int32_t mode;
        bool removal;
        std::vector<std::string> prompts;
    };
    // The machine has no loop-back plug, so the first attempt fails and the one retry is reached.
    // The request to attach a plug needs the interactive mode; the request to remove it follows
    // its own box and appears even in an unattended run.
    const Case cases[] = {
        {kDLModeInteractive, false, {"Attach an external loopback to :COMM1"}},
        {kDLModeUnattended, false, {}},
        {kDLModeUnattended, true, {"Remove the loopback plug from :COMM1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SerialPort* port = port_with("com 1 0x3F8");
        auto* test = test_of<ExternalLoopbackTest>(port);
        ASSERT_TRUE(test);
        set_spin(test->retries.get(), 1);
        set_selected(test->removalPrompt.get(), c.removal ? 1 : 0);
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*test, front, {.mode = c.mode, .type = kDLTestQuick});
        EXPECT_FALSE(out.passed);
        EXPECT_EQ(out.prompts, c.prompts);
        TearDown();
        SetUp();
    }
}

TEST_F(SerTests, AQuickRunTakes38400And57600) {
    SerialPort* port = port_with("com 1 0x3F8 plug=loopback");
    auto* test = test_of<ExternalLoopbackTest>(port);
    ASSERT_TRUE(test);
    Outcome out = launch(*test);
    EXPECT_TRUE(out.passed);
    // One status line for each rate walked, so the list shows both which rates ran and in what
    // order.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Testing 38400 Baud", "Testing 57600 Baud"}));

    auto* internal = test_of<InternalLoopbackTest>(port);
    ASSERT_TRUE(internal);
    // The internal test is not launched here, so this reads the selection it holds before a run:
    // the upper two of the nine rates.
    for (uint32_t baud : kSerBaudList) EXPECT_EQ(internal->IsBaudSelected(baud), baud >= 38400) << baud;
}

TEST_F(SerTests, TheInfraredTestWatchesTheFolderOfItsSetting) {
    // The factory prompts must be on before identification, which gives a port its infrared test
    // only then.
    set_factory(true);
    const std::string folder = file("desktop");
    std::filesystem::create_directories(folder);
    SaveZVXItemEx("Serial", "InfraredShortcutFolder", folder.c_str());
    SerialPort* port = port_with("com 1 0x3F8");
    auto* test = test_of<InfraredTest>(port);
    ASSERT_TRUE(test);

    Outcome out = launch(*test);
    EXPECT_FALSE(out.passed);
    // The folder exists but is empty, so both rounds end without a link and each one asks the
    // user.
    EXPECT_EQ(out.prompts.size(), 2u);  // after each of the two rounds
    auto e = only_error();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(keys(e[0]), (std::vector<uint16_t>{11, 5, 4}));
    EXPECT_EQ(e[0]->GetErrorNumber(), 115006);

    // The temporary stream is closed at the end of this statement, so the shortcut is complete on
    // disk before the second launch looks for it.
    std::ofstream(folder + "/Send files to another computer.lnk") << "x";
    // Clears the first run's error ahead of the second launch; the pointers in e are not used
    // after this.
    errors_.DestroyRecords();
    out = launch(*test);
    EXPECT_TRUE(out.passed);
    EXPECT_TRUE(out.prompts.empty());
}

}  // namespace
}  // namespace sertest
