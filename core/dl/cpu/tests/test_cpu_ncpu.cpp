// The numeric coprocessor test: the checksums the real x87 unit computes,
// the stored tables, a flawed division, the gather mode and runs that wait
// for one another.
#include <thread>

#include "cpu_fixture.h"
#include "cpu_ncpu.h"

namespace {

using namespace cputest;

// Exercises the coprocessor operations twice over: called directly with a seed, and launched as
// diagnostic tests on simulated processors. In the direct tests an operation fills its results
// from a generator, reduces them to a checksum and compares that with the stored value for the
// seed. The launched tests pick the operation and seed through controls, which must be set before
// the launch. Processors share one family state, whose busy flag lets one run at a time compute.
// Machine scripts with a wrong quotient, wrong sums or an inactive processor provoke the failures.
TEST(NcpuChecksums, TheX87UnitComputesTheKnownRowsAndTheTablesHoldThem) {
    // The host machine's numeric unit.
    plat::install_machine(plat::make_host_machine());
    const struct {
        uint16_t seed;
        uint32_t sums[4];  // addition, subtraction, multiplication, division
    } rows[] = {
        {0, {0x4034C994, 0x732B8328, 0x5D691F2B, 0xDD08A52E}},
        {1, {0xEEC47ABF, 0xC30C0D30, 0x2B689AD8, 0xC3C07931}},
        {100, {0x0FCEE9C1, 0x4F80203E, 0x1573BC13, 0xDE86273C}},
        {1699, {0xDE8FA211, 0x990AF63B, 0xA30E7409, 0x1DA4E2EB}},
    };
    // The order must match the columns of sums, because one index picks both the operation and its
    // expected checksum.
    std::unique_ptr<c_NcpuOperation> ops[] = {
        std::make_unique<c_NcpuAddOperation>(), std::make_unique<c_NcpuSubtractOperation>(),
        std::make_unique<c_NcpuMultiplyOperation>(), std::make_unique<c_NcpuDivideOperation>()};
    for (const auto& row : rows) {
        for (int op = 0; op < 4; ++op) {
            SCOPED_TRACE(testing::Message() << "seed " << row.seed << ", operation " << op);
            // A new generator for each operation makes all four start from the same point of the
            // seed's sequence, whatever the one before it drew.
            c_DoubleRandom random(row.seed);
            ops[op]->FillResults(random);
            EXPECT_EQ(ops[op]->Checksum(), row.sums[op]);
            EXPECT_EQ(ops[op]->GetExpectedChecksum(row.seed), row.sums[op]);
            EXPECT_TRUE(ops[op]->Run(row.seed));
        }
    }
    c_NcpuPredeterminedOperation predetermined;
    EXPECT_TRUE(predetermined.Run(0));
    EXPECT_EQ(predetermined.Checksum(), kNcpuPredeterminedChecksum);
    // The precision control of the caller's unit comes back as it was.
    uint16_t cw = 0;
    // Bits 8 and 9 of the x87 control word select the precision, and both set means the 64-bit
    // significand. An operation that left a narrower setting behind would change later long double
    // results on this thread.
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    EXPECT_EQ(cw & 0x0300, 0x0300);
    // This test has no fixture, so it removes the process-wide machine itself.
    plat::install_machine(nullptr);
}

class NcpuTests : public CpuFixture {
protected:
    c_NcpuTest* test(int processor = 1) { return processor_test<c_NcpuTest>(processor); }
    // Reached through processor 1, yet the state is common: setting its busy flag also holds back
    // processor 2.
    NcpuFamily& family() { return processor(1)->State().ncpu; }
};

TEST_F(NcpuTests, ThePredeterminedDefaultPassesOnAGoodUnit) {
    use_reference_with("");
    ASSERT_TRUE(identify());
    ASSERT_NE(test(), nullptr);
    const Outcome out = launch(*test());
    EXPECT_TRUE(out.passed);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(out.lines.back(), "NCPU Operation Passed");
}

TEST_F(NcpuTests, AFlawedDivisionLeavesAResidueOf256AndFails) {
    use_reference_with("fpu-divide 4195835 3145727 1.333739068902037589\n");
    ASSERT_TRUE(identify());
    c_NcpuPredeterminedOperation predetermined;
    EXPECT_FALSE(predetermined.Run(0));
    // The residue is x - (x / y) * y. With the wrong quotient 1.333739..., 4195835 - 1.333739... *
    // 3145727 gives 256, where a right quotient gives 0.
    EXPECT_EQ(g_NcpuResults[1], 256.0);
    // The high word of 256.0 is 0x40700000. Added to 0x7FF00000, the value a good unit gives in
    // the gather log, it makes 0xC0600000.
    EXPECT_EQ(predetermined.Checksum(), 0xC0600000u);
    const Outcome out = launch(*test());
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{1, 2, 1}));
    // The random divisions never meet the flawed pair.
    set_selected(test()->Item(2), 1);
    errors_.DestroyRecords();
    EXPECT_TRUE(launch(*test()).passed);
}

TEST_F(NcpuTests, TheSelectedOperationAndSeedAreChecked) {
    use_reference_with("fpu-flip add 0\n");  // every sum's lowest bit wrong
    ASSERT_TRUE(identify());
    c_NcpuTest* t = test();
    set_spin(t->Seed(), 1699);
    set_selected(t->Item(3), 1);  // addition
    EXPECT_FALSE(launch(*t).passed);
    // Addition has to be cleared as well, or its wrong sums would fail the division run too.
    set_selected(t->Item(3), 0);
    set_selected(t->Item(2), 1);  // division
    EXPECT_TRUE(launch(*t).passed);
    // The records are not cleared between launches, so this one is the addition's and the division
    // added none.
    EXPECT_EQ(errors().size(), 1u);
    set_spin(t->Seed(), 1700);  // past the tables: the last row is used
    EXPECT_TRUE(launch(*t).passed);
}

TEST_F(NcpuTests, EachProcessorComputesOnItsOwnThreadAndAnInactiveOneIsNotRecognised) {
    use_four_with("cpu-inactive cpu=4\n");
    ASSERT_TRUE(identify());
    for (int p = 1; p <= 3; ++p) EXPECT_TRUE(launch(*test(p)).passed) << p;
    const Outcome out = launch(*test(4));
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);
    // The last key, 16, marks the processor that was not recognised; a wrong checksum gave 1 in
    // that place above.
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{1, 11, 16}));
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 18870);
    EXPECT_EQ(out.lines.back(), "NCPU Operation Failed");
}

TEST_F(NcpuTests, TwoProcessorsLaunchedTogetherRunOneAfterTheOther) {
    use_four_with("");
    ASSERT_TRUE(identify());
    fwtest::FrontEndDouble front;
    DLRequest request = fwtest::make_request(DL_LAUNCH_TEST);
    request.window = front.window();
    request.errorList = errors_.RequestHandle();
    DLReply first = fwtest::make_reply(), second = fwtest::make_reply();
    // The first holds the family while the second waits its turn.
    family().busy.store(true);
    request.recordNumber = 1;
    ASSERT_TRUE(test(1)->Launch(&request, &first));
    request.recordNumber = 2;
    ASSERT_TRUE(test(2)->Launch(&request, &second));
    // Twenty rounds move the simulated clock by two seconds. The short real sleep lets both worker
    // threads run, and pumping delivers whatever they posted. Waiting for an end here would hang,
    // as neither run can finish while the flag is set.
    for (int i = 0; i < 20; ++i) {
        clock_->advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        plat::pump_messages();
    }
    EXPECT_TRUE(front.of(WM_DL_TEST_PASSED).empty());
    family().busy.store(false);
    front.run_until_ended(fwtest::read_block(first.threadData).threadHandle);
    front.run_until_ended(fwtest::read_block(second.threadData).threadHandle);
    EXPECT_EQ(front.of(WM_DL_TEST_PASSED).size(), 2u);
    // The run that finishes last must give the flag back, or each later launch would wait for
    // ever.
    EXPECT_FALSE(family().busy.load());
}

// Replaces every stored value; a fresh table copy gives them back after.
TEST_F(NcpuTests, TheGatherModeLogsFiveBlocksThatReproduceTheTables) {
    use_reference_with("");
    ASSERT_TRUE(identify());
    uint32_t saved[4][kNcpuSeeds];
    std::memcpy(saved, g_NcpuChecksums, sizeof saved);
    set_selected(test()->GatherBox(), 1);
    fwtest::FrontEndDouble front;
    EXPECT_TRUE(launch(*test(), front).passed);
    std::vector<std::string> log;
    for (const auto& r : front.of(WM_DL_LOG_TEXT)) log.push_back(r.text);
    // A block is a header, a column line and 1700 seed lines, so 1702 lines. The assertion also
    // guards the fixed indexes used below.
    ASSERT_EQ(log.size(), 5u * 1702);
    const char* headers[] = {"Add Operation: Emperical Data", "Subtract Operation: Emperical Data",
                             "Multiply Operation: Emperical Data", "Divide Operation: Emperical Data",
                             "Predetermined Operation: Emperical Data"};
    for (int b = 0; b < 5; ++b) {
        EXPECT_EQ(log[b * 1702], headers[b]);
        EXPECT_EQ(log[b * 1702 + 1], "Seed     CheckSum Value");
        EXPECT_EQ(log[b * 1702 + 2].substr(0, 9), "0000     ");
        EXPECT_EQ(log[b * 1702 + 1701].substr(0, 9), "1699     ");
    }
    EXPECT_EQ(log[2], "0000     0x4034C994");
    EXPECT_EQ(log[3 * 1702 + 1701], "1699     0x1DA4E2EB");
    // The predetermined operation takes no operands from the seed, so its first and last rows are
    // equal.
    EXPECT_EQ(log[4 * 1702 + 2], "0000     0x7FF00000");
    EXPECT_EQ(log[4 * 1702 + 1701], "1699     0x7FF00000");
    EXPECT_EQ(std::memcmp(saved, g_NcpuChecksums, sizeof saved), 0);
}

}  // namespace
