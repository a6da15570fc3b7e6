// The serial ports of a simulated machine: their description lines, what the
// UART's registers show with each plug, and the line the serial layer opens
// over the same model.
#include <string>

#include "platform/comm.h"
#include "sim/traffic_record.h"
#include "sim/uart.h"
#include "sim_test.h"

namespace {

struct Port {
    std::unique_ptr<sim::SimMachine> m;
    uint8_t in(uint16_t port) {
        uint32_t v = 0;
        m->port_read(port, 1, &v);
        return uint8_t(v);
    }
    void out(uint16_t port, uint8_t v) { m->port_write(port, 1, v); }
};

TEST(SimUart, BadComLinesAreRefusedWithTheirReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"com 0 0x3F8", "COM numbers start at 1"},
        {"com 1 0x3F8\ncom 1 0x2F8", "described twice"},
        {"com 1 0x3F8 plug=null-modem", "plug is"},
        {"com 1 0x3F8 stuck=msr:1:0", "stuck is"},
        {"com 1 0x3F8 fault=slow", "fault is"},
        {"com 1", "usage: com"},
        {"com 1 0x3F8 plug=modem modem-fault=slow", "modem-fault is"},
        {"isdn Orca", "usage: isdn"},
        {"isdn \"Orca\" capi=2", "a version is"},
    };
    for (const auto& [text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(simtest::build(text, &error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
    }
}

TEST(SimUart, TheModemStatusShowsWhatThePlugWires) {
    struct Case {
        const char* plug;
        uint8_t dtrRts, nothing;
    };
    // Loop-back plug: RTS to CTS, DTR to DSR and DCD (not without "nocd").
    const Case cases[] = {{"loopback", 0xB0, 0x00}, {"loopback-nocd", 0x30, 0x00}, {"modem", 0x30, 0x30},
                          {"none", 0x00, 0x00}};
    for (const Case& c : cases) {
        Port p{simtest::build(std::string("com 1 0x3F8 plug=") + c.plug)};
        ASSERT_TRUE(p.m) << c.plug;
        p.out(0x3FC, 0x03);
        EXPECT_EQ(p.in(0x3FE), c.dtrRts) << c.plug;
        p.out(0x3FC, 0x00);
        EXPECT_EQ(p.in(0x3FE), c.nothing) << c.plug;
        // The UART's own loop-back wires its outputs to its inputs.
        p.out(0x3FC, 0x1F);
        EXPECT_EQ(p.in(0x3FE), 0xF0) << c.plug;
    }
}

TEST(SimUart, ARegisterLevelByteAndALineByteMeetTheSameModel) {
    Port p{simtest::build("com 1 0x3F8 plug=loopback\ncom 2 0x2F8 plug=cable:com3\ncom 3 0x3E8 plug=cable:com2")};
    ASSERT_TRUE(p.m);
    // Register level, no interrupts: the byte waits in the receiver.
    p.out(0x3F8, 'x');
    EXPECT_EQ(p.in(0x3FD), 0x61);
    EXPECT_EQ(p.in(0x3F8), 'x');
    EXPECT_EQ(p.in(0x3FD), 0x60);

    uint32_t error = 0;
    auto line = p.m->comm()->open(1, &error);
    ASSERT_TRUE(line);
    line->configure({});  // as the serial layer's open does
    // Opened, the driver takes what arrives: the line reads it, the
    // receiver stays empty.
    uint32_t n = 0;
    ASSERT_TRUE(line->write(reinterpret_cast<const uint8_t*>("AB"), 2, 100, &n));
    EXPECT_EQ(p.in(0x3FD), 0x60);
    uint8_t got[4] = {};
    line->read(got, 4, {}, &n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), n), "AB");
    // A second opener is refused, as another program is.
    EXPECT_FALSE(p.m->comm()->open(1, &error));
    EXPECT_EQ(error, 5u);
    line.reset();

    auto a = p.m->comm()->open(2, &error), b = p.m->comm()->open(3, &error);
    ASSERT_TRUE(a && b);
    a->configure({});
    b->configure({});
    a->write(reinterpret_cast<const uint8_t*>("hi"), 2, 100, &n);
    b->read(got, 4, {}, &n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), n), "hi");
    EXPECT_EQ(b->modem_status(), 0xB0u);  // the other end's DTR and RTS, raised at open
}

TEST(SimUart, AStuckBitAndABrokenLineAreFaultsOfTheModel) {
    Port p{simtest::build("com 1 0x3F8 stuck=mcr:3:0 plug=loopback fault=line-broken")};
    ASSERT_TRUE(p.m);
    p.out(0x3FC, 0x0B);
    EXPECT_EQ(p.in(0x3FC), 0x03);
    p.out(0x3F8, 'x');
    EXPECT_EQ(p.in(0x3FD), 0x60);  // nothing came back
    EXPECT_EQ(p.in(0x3FE), 0x00);  // nor do the plug's lines
}

}  // namespace

// What a port sent is kept for tests to read back, but only the newest of
// it: a long run (a run-in, a fuzzer's inputs) never grows the machine.
TEST(SimUart, TheRecordOfSentBytesKeepsTheNewestOnly) {
    Port p{simtest::build("com 1 0x3F8 plug=none")};
    ASSERT_TRUE(p.m);
    sim::Uart16550* uart = p.m->serial().uart(1);
    ASSERT_NE(uart, nullptr);
    const size_t written = sim::kTrafficKept * 3 + 7;
    for (size_t i = 0; i < written; ++i) p.out(0x3F8, uint8_t(i));
    const auto& sent = uart->sent();
    ASSERT_GE(sent.size(), sim::kTrafficKept / 2);
    ASSERT_LE(sent.size(), sim::kTrafficKept);
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(sent[i].second, uint8_t(written - sent.size() + i)) << i;
}
