// The machine-check tests on simulated processors with their bank errors,
// per processor, and on this host, whose driver cannot reach the banks.
#include <unistd.h>

#include <cpuid.h>

#include "cpu_fixture.h"
#include "cpu_mca_fill_cache.h"
#include "cpu_mca_id.h"

namespace {

using namespace cputest;

// Bit 14 of EDX in CPUID leaf 1 reports the machine-check architecture. __get_cpuid returns 0 when
// the leaf is not supported, and the && then keeps d from being read unset.
bool host_has_mca() {
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 14));
}

// Finds a processor's two machine-check tests by its number. Numbers count from 1 here, as in the
// device titles, while sim_->processor() counts from 0: Processor 1 is sim_->processor(0).
class McaTests : public CpuFixture {
protected:
    void SetUp() override {
        // The base is set up before the skip, because TearDown runs for a skipped test too and
        // expects the fixture in place.
        CpuFixture::SetUp();
        if (!host_has_mca()) GTEST_SKIP() << "the processor reports no machine-check architecture";
    }
    // The reference machine with the lines, identified.
    void machine(const std::string& lines) {
        use_reference_with(lines);
        ASSERT_TRUE(identify());
    }
    c_MCA_ID_Test* id_test(int processor = 1) { return processor_test<c_MCA_ID_Test>(processor); }
    c_MCA_FillCache_Test* fill_test(int processor = 1) { return processor_test<c_MCA_FillCache_Test>(processor); }
};

TEST_F(McaTests, TheBankCheckReportsTheFirstBankWithAnIndication) {
    // The machine lines count banks from 0 and the texts from 1, so mca-status 3 is reported as
    // bank 4. In the status, bit 63 marks it valid, 62 an overflow, 61 an uncorrected error and 57
    // a corrupt context. 0xA2... has both 61 and 57 set and is reported as uncorrected. MSR 0x40D
    // is the status register of bank index 3 (0x401 + 4 * 3), hence bank 4 again. With errors in
    // banks 0 and 2, just the first is told.
    const struct {
        const char* lines;
        uint16_t key3;  // 0: passes
        std::vector<std::string> texts;
    } cases[] = {
        {"", 0, {}},
        {"mca-status 1 0x8000000000000005\n", 0, {}},  // valid and corrected: nothing pending
        {"mca-status 3 0xA200000000000000\n", 10,
         {"Uncorrected Error indication at bank 4", "MCi_STATUS = 0xA200000000000000"}},
        {"mca-status 0 0xC000000000000001\nmca-status 2 0xA000000000000000\n", 10,
         {"Overflow indication at bank 1", "MCi_STATUS = 0xC000000000000001"}},
        {"mca-status 4 0x820000000000ABCD\n", 10,
         {"Processor Context Corrupt indication at bank 5", "MCi_STATUS = 0x820000000000ABCD"}},
        {"msr-fault 0x40D\n", 10, {"Failed reading MCG_STATUS register at bank 4"}},
        {"msr-fault 0x179\n", 11, {"Err = 0x1f"}},
        {"mca-banks 0\n", 12, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // The records of the last case would otherwise be counted in this one, which expects a
        // single error.
        errors_.DestroyRecords();
        drop_library();
        machine(c.lines);
        c_MCA_ID_Test* test = id_test();
        ASSERT_NE(test, nullptr);
        const Outcome out = launch(*test);
        EXPECT_EQ(out.passed, c.key3 == 0);
        if (c.key3 == 0) {
            EXPECT_TRUE(errors().empty());
            EXPECT_EQ(out.lines.back(), "Completed Test");
            continue;
        }
        ASSERT_EQ(errors().size(), 1u);
        VErrorClass* e = errors()[0];
        EXPECT_EQ(keys(e), (std::vector<uint16_t>{1, 9, c.key3}));
        EXPECT_EQ(error_texts(e), c.texts);
        EXPECT_EQ(out.lines.back(), "Detected previous pending MCA errors");
    }
}

TEST_F(McaTests, TheErrorTableNamesWhatTheBankCheckFound) {
    machine("mca-status 3 0xA200000000000000\n");
    launch(*id_test());
    ASSERT_EQ(errors().size(), 1u);
    // The number and both texts belong to the keys 1, 9, 10, those of an indication found in a
    // bank.
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 10127);
    EXPECT_STREQ(errors()[0]->GetDescription(), "Detected previous pending MCA errors");
    EXPECT_STREQ(errors()[0]->GetRecommendedAction(),
                 "Re-run the test, \r\n   Contact the system administrator if the error recurs consistently");
}

// Three launches in a row. The first reports the error and leaves the status as it was. The
// second, with ClearErrors selected, reports it again and then clears it, which makes two records.
// The third finds nothing and passes.
TEST_F(McaTests, AFoundErrorIsClearedOnlyWhenTheTestIsAsked) {
    machine("mca-status 1 0xB000000000000000\n");
    c_MCA_ID_Test* test = id_test();
    launch(*test);
    EXPECT_EQ(sim_->processor(0).bank_status(1), 0xB000000000000000ull);
    set_selected(test->ClearErrors(), 1);
    launch(*test);
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(sim_->processor(0).bank_status(1), 0u);
    EXPECT_TRUE(launch(*test).passed);
}

TEST_F(McaTests, TheFillFindsCacheErrorsByLevel) {
    // In a cache-hierarchy code the two lowest bits give the level: 0x0111 ends in 01 for L1,
    // 0x0112 and 0x0102 end in 10 for L2. When bank 1 has an L1 error and bank 3 an L2 error, the
    // one record is for the L2 error at bank 4. 0x0005 is no such code and the test passes.
    const struct {
        const char* lines;
        uint16_t key3;
        const char* text;
    } cases[] = {
        {"", 0, ""},
        {"mca-fill-error 2 0x9000000000000111\n", 14, "L1 Cache error at bank 3"},
        {"mca-fill-error 2 0x9000000000000112\n", 15, "L2 Cache error at bank 3"},
        {"mca-fill-error 1 0x9000000000000111\nmca-fill-error 3 0x9000000000000102\n", 15, "L2 Cache error at bank 4"},
        {"mca-fill-error 2 0x9000000000000005\n", 0, ""},  // not a cache-hierarchy code
        {"msr-fault 0x179\n", 11, "Err = 0x1f"},
        {"mca-banks 0\n", 12, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        errors_.DestroyRecords();
        drop_library();
        machine(c.lines);
        const Outcome out = launch(*fill_test());
        EXPECT_EQ(out.passed, c.key3 == 0);
        if (c.key3 == 0) {
            EXPECT_TRUE(errors().empty());
            continue;
        }
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{1, 10, c.key3}));
        // An empty text stands for an error without items, not for one item with an empty text.
        EXPECT_EQ(error_texts(errors()[0]), c.text[0] ? std::vector<std::string>{c.text} : std::vector<std::string>{});
        EXPECT_EQ(out.lines.back(), "Detected new MCA errors");
    }
}

TEST_F(McaTests, TheFillGivesTheProcessorBackAsItWasAndKeepsTheEvidence) {
    // CR0 with write-through set before the test; an error pending in bank 1.
    machine("cpu-cr0 0xA0050033\nmca-status 1 0x9000000000000111\nmca-fill-error 3 0x9000000000000111\n");
    // Taken after machine(), which puts the simulated machine in place.
    sim::ProcessorModel& cpu = sim_->processor(0);
    launch(*fill_test());
    ASSERT_EQ(errors().size(), 1u);
    // Bank 1 already held an error with the same code. Had the test taken old errors for new ones,
    // bank 2 would be named here.
    EXPECT_EQ(error_texts(errors()[0]), std::vector<std::string>{"L1 Cache error at bank 4"});
    uint32_t cr0 = 0, cr4 = 0;
    sim_->control_read(0, plat::kCr0, &cr0);
    sim_->control_read(0, plat::kCr4, &cr4);
    // Bit 29, write-through, was set before the run. Simply clearing the cache bits at the end
    // would lose it, so this shows that the earlier value itself is put back.
    EXPECT_EQ(cr0, 0xA0050033u);
    EXPECT_EQ(cr4, 0x000006F0u);
    EXPECT_EQ(cpu.flushes(), 1u);
    for (unsigned bank = 0; bank < 5; ++bank) EXPECT_EQ(cpu.bank_control(bank), 0u) << bank;
    // Neither the earlier error nor the one found is wiped out.
    EXPECT_EQ(cpu.bank_status(1), 0x9000000000000111ull);
    EXPECT_EQ(cpu.bank_status(3), 0x9000000000000111ull);

    // With clearing selected, the run wipes both statuses: the one it found and the one that was
    // there before it.
    set_selected(fill_test()->ClearErrors(), 1);
    launch(*fill_test());
    EXPECT_EQ(cpu.bank_status(1), 0u);
    EXPECT_EQ(cpu.bank_status(3), 0u);
}

TEST_F(McaTests, EachProcessorsRunReadsItsOwnBanks) {
    use_four_with("mca-status 0 0xA000000000000000 cpu=2\n");
    ASSERT_TRUE(identify());
    ASSERT_NE(id_test(2), nullptr);
    // Processor 1 runs first and has to pass, which shows that the error set for processor 2 does
    // not reach its run.
    EXPECT_TRUE(launch(*id_test(1)).passed);
    EXPECT_TRUE(errors().empty());
    fwtest::FrontEndDouble front;
    const Outcome out = launch(*id_test(2), front);
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);  // posted once, through the launched test
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{1, 9, 10}));
    EXPECT_EQ(error_texts(errors()[0]),
              (std::vector<std::string>{"Uncorrected Error indication at bank 1", "MCi_STATUS = 0xA000000000000000"}));
    // The twin reported under the launched test's record (the fixture
    // launches as record 3; a twin never launched has none).
    for (const auto& r : front.of(WM_DL_STATUS_LINE)) EXPECT_EQ(r.owner, 3);
}

TEST_F(McaTests, AProcessorTheSystemDoesNotRunIsNotRecognised) {
    use_four_with("cpu-inactive cpu=2\n");
    ASSERT_TRUE(identify());
    // The inactive processor still has its device and its tests. It is at launch that they fail,
    // with 16 as the third key.
    ASSERT_NE(id_test(2), nullptr);
    const Outcome id = launch(*id_test(2));
    const Outcome fill = launch(*fill_test(2));
    EXPECT_FALSE(id.passed);
    EXPECT_FALSE(fill.passed);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{1, 9, 16}));
    EXPECT_EQ(keys(errors()[1]), (std::vector<uint16_t>{1, 10, 16}));
    EXPECT_EQ(errors()[1]->GetErrorNumber(), 18870);
    EXPECT_EQ(id.lines.back(), "Detected previous pending MCA errors");
    EXPECT_EQ(fill.lines.back(), "Detected new MCA errors");
}

TEST_F(McaTests, OnThisHostWithoutTheMsrDeviceBothEndAbortedWithTheReason) {
    // Where the device can be read, the driver could reach the registers and the abort expected
    // below would not come about.
    if (::access("/dev/cpu/0/msr", R_OK) == 0) GTEST_SKIP() << "this host lets the driver read its MSRs";
    install(plat::make_host_machine());
    ASSERT_TRUE(identify());
    for (DiagnosticTest* test : std::initializer_list<DiagnosticTest*>{id_test(), fill_test()}) {
        ASSERT_NE(test, nullptr);
        const Outcome out = launch(*test);
        // Aborted is neither passed nor failed with an error: the reason goes into the last status
        // line, and no error record is left.
        EXPECT_TRUE(out.aborted);
        EXPECT_FALSE(out.passed);
        ASSERT_FALSE(out.lines.empty());
        EXPECT_NE(out.lines.back().find("cannot read the machine-check registers"), std::string::npos);
    }
    EXPECT_TRUE(errors().empty());
}

}  // namespace
