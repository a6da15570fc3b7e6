// Trap codes and their texts, NMI reporting through the ports, the fault
// guard and the production services.
#include <csignal>

#include "kernel_rig.h"

namespace memk::test {
namespace {

// Rows with several bits fix the priority: 0x0C has both 0x04 and 0x08 set and yields 0x8007,
// because 0x04 is checked first. Bits 0x02 and 0x80 have no check of their own, so alone they fall
// through to 0x8006, while 0xC2 gets 0x800B from its 0x40. 0x100 lies above the low byte and
// counts as no flag.
TEST(TrapCodes, FirstListedBitDecides) {
    struct Row { uint32_t flags; uint16_t code; };
    for (Row r : {Row{0x01, 0x8005}, Row{0x05, 0x8005}, Row{0x7F, 0x8005}, Row{0x02, 0x8006}, Row{0x80, 0x8006},
                  Row{0x100, 0x8006}, Row{0x104, 0x8007}, Row{0x0C, 0x8007}, Row{0x08, 0x8008}, Row{0x18, 0x8008},
                  Row{0x10, 0x8009}, Row{0x20, 0x800A}, Row{0x60, 0x800A}, Row{0x40, 0x800B}, Row{0xC2, 0x800B}})
        EXPECT_EQ(TrapEventToErrorCode(r.flags), r.code) << std::hex << r.flags;
}

TEST(TrapCodes, StatusTextsOfTheTrapCodes) {
    const uint16_t texts[] = {2084, 2085, 2086, 2095, 2098, 2099, 2100};
    for (uint16_t code = 5; code <= 11; ++code) EXPECT_EQ(ErrorCodeToTextId(code), texts[code - 5]) << code;
    // The lookup takes codes with the trap base already subtracted, so the full code 0x8005 has no
    // text, nor do 4 and 12, the neighbours of the valid range.
    for (uint16_t code : {0, 2, 3, 4, 12, 96, 0x8005}) EXPECT_EQ(ErrorCodeToTextId(code), 0) << code;
    // What the run loop does with a kernel's code.
    EXPECT_EQ(ErrorCodeToTextId(TrapEventToErrorCode(0x08) - kTrapCodeBase), 2095);
}

TEST(NmiReporting, PortSequences) {
    struct Row { uint16_t system; bool on; std::vector<std::string> log; };
    // Bit 7 of the CMOS index port 0x70 masks NMI, hence 0 to enable and 80 to disable. For 0x1561
    // and 0x1562 enabling also reads port 0x461, zeroes it before the CMOS access and writes it
    // again afterwards; the order is part of the check.
    const std::vector<Row> rows = {
        {0x1000, true, {"out 70 0", "in 71", "out CC9 10"}},
        {0x1561, true, {"in 461", "out 461 0", "out 70 0", "in 71", "out 461 5A", "out CC9 10"}},
        {0x1562, true, {"in 461", "out 461 0", "out 70 0", "in 71", "out 461 5A", "out CC9 10"}},
        {0x1000, false, {"out 70 80", "out CC9 20"}},
        {0x1561, false, {"out 70 80", "out CC9 20"}},
    };
    for (const Row& r : rows) {
        EventLog log;
        FakePorts ports(&log);
        if (r.on) EnableNmiReporting(ports, r.system);
        else DisableNmiReporting(ports, r.system);
        EXPECT_EQ(log, r.log) << std::hex << r.system << " " << r.on;
    }
    // Any value but 1 masks NMI.
    EventLog log;
    FakePorts ports(&log);
    SetNmiEnable(ports, 0x1561, 2);
    EXPECT_EQ(log, std::vector<std::string>{"out 70 80"});
}

TEST(FaultGuard, DivisionByZeroAndNesting) {
    // The processor's own division (the sanitizer would stop a C++ one first).
    volatile uint32_t zero = 0;
    volatile uint32_t sink = 0;
    auto divide = [&] {
        uint32_t divisor = zero, quotient, remainder;
        // The dividend EDX:EAX is 10, so the quotient cannot overflow and only the zero divisor
        // raises the fault.
        asm volatile("divl %[d]" : "=a"(quotient), "=d"(remainder) : "a"(10u), "d"(0u), [d] "r"(divisor));
        sink = quotient;
    };
    EXPECT_EQ(RunFaultGuarded(divide), kExceptionIntegerDivide);

    TestBlock block(2 * kPageBytes);
    block.MakeInaccessible(1);
    // First word of the second page, the inaccessible one; page 0 stays writable for the marker.
    volatile uint32_t* gone = block.words() + kPageWords;
    uint32_t inner = 1;
    auto outer = [&] {
        auto touch = [&] { *gone = 1; };
        inner = RunFaultGuarded(touch);
        block.words()[0] = 7;  // the outer guard goes on after the inner one caught
        *gone = 2;
    };
    EXPECT_EQ(RunFaultGuarded(outer), kExceptionAccessViolation);
    EXPECT_EQ(inner, kExceptionAccessViolation);
    EXPECT_EQ(block.words()[0], 7u);
    // After the caught faults a body that runs through must give 0, so no earlier exception code
    // may linger.
    auto fine = [&] { block.words()[0] = 8; };
    EXPECT_EQ(RunFaultGuarded(fine), 0u);
}

TEST(FaultGuardDeathTest, FaultsOutsideAGuardStillEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A guard runs to its end first, so this also covers whatever it leaves installed. The empty
    // pattern accepts any output; only the death counts.
    EXPECT_DEATH(
        {
            TestBlock block(kPageBytes);
            auto fine = [] {};
            RunFaultGuarded(fine);
            block.MakeInaccessible(0);
            *reinterpret_cast<volatile uint32_t*>(block.words()) = 1;
        },
        "");
}

TEST(StandardServices, PageBufferIsAZeroedLockedPage) {
    struct Services : StandardKernelServices {
        void DisableHeartbeat() override {}
        void EnableHeartbeat() override {}
    } services;
    uint32_t* buffer = services.AllocPageBuffer();
    ASSERT_NE(buffer, nullptr);
    for (uint32_t i = 0; i < kPageWords; ++i) ASSERT_EQ(buffer[i], 0u);
    // The last word must be writable too, not just readable as zero.
    buffer[kPageWords - 1] = 1;
    services.FreePageBuffer(buffer);
    EXPECT_LT(services.RandomRepeatCount(), 16u);
}

}  // namespace
}  // namespace memk::test
