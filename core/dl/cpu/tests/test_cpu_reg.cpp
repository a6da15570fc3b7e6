// The register tests: a processor the system runs, and MMX that is not
// emulated.
#include "cpu_fixture.h"
#include "cpu_mmx_reg.h"
#include "cpu_reg.h"

namespace {

using namespace cputest;

// Launches the register test and the MMX test and checks the result, the error keys and the
// closing line. Each case installs a machine and identifies it before asking for a test, since the
// tests belong to the identified processors. An inactive processor fails the register test, while
// the MMX test goes by the emulation bit of CR0. The last test runs both on the real host.
class RegTests : public CpuFixture {};

TEST_F(RegTests, TheRegisterTestChecksOnlyThatItsProcessorRuns) {
    use_four_with("cpu-inactive cpu=3\n");
    ASSERT_TRUE(identify());
    EXPECT_TRUE(launch(*processor_test<c_RegTest>(1)).passed);
    EXPECT_TRUE(launch(*processor_test<c_RegTest>(2)).passed);
    EXPECT_TRUE(errors().empty());
    const Outcome out = launch(*processor_test<c_RegTest>(3));
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{1, 8, 16}));
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 18870);
    EXPECT_EQ(out.lines.back(), "Register Test Error");
}

TEST_F(RegTests, MmxPassesUnlessTheProcessorEmulatesIt) {
    // The emulation bit is bit 2 of CR0. 0x80050037 ends in binary 0111, so the bit is set among
    // others; 0x00000004 has it alone.
    const struct {
        const char* lines;
        bool passed;
    } cases[] = {
        {"", true},
        {"cpu-cr0 0x80050037\n", false},  // emulation bit set
        {"cpu-cr0 0x00000004\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        errors_.DestroyRecords();
        // The library of the previous case must go first, or its tests would still belong to the
        // old machine.
        drop_library();
        use_reference_with(c.lines);
        ASSERT_TRUE(identify());
        // The reference processor (signature 0633h) has MMX.
        c_MMX_RegTest* test = processor_test<c_MMX_RegTest>(1);
        ASSERT_NE(test, nullptr);
        const Outcome out = launch(*test);
        EXPECT_EQ(out.passed, c.passed);
        if (c.passed) continue;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{1, 8, 9}));
        uint32_t cr0 = 0;
        // Reading the register back from the machine ties the expected text to the case, for
        // example "CR0: 0x80050037".
        sim_->control_read(0, plat::kCr0, &cr0);
        char line[32];
        std::snprintf(line, sizeof line, "CR0: 0x%08X", cr0);
        EXPECT_EQ(error_texts(errors()[0]), std::vector<std::string>{line});
        EXPECT_EQ(out.lines.back(), "MMX hardware not present");
    }
}

TEST_F(RegTests, MmxPassesWhereTheControlRegisterCannotBeRead) {
    install(plat::make_host_machine());
    ASSERT_TRUE(identify());
    // This host's processor type decides whether the test is offered.
    if (c_MMX_RegTest* test = processor_test<c_MMX_RegTest>(1)) {
        EXPECT_TRUE(launch(*test).passed);
    }
    EXPECT_TRUE(launch(*processor_test<c_RegTest>(1)).passed);
}

}  // namespace
