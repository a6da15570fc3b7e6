// The visiting orders walked as a kernel walks them.
#include <gtest/gtest.h>

#include <vector>

#include "block_iterators.h"
#include "block_random.h"
#include "platform/clock.h"

using namespace blockiter;

namespace {

// The kernels' loop: work on First's position and on every position of Next
// after which the iterator still has more. Stops at `limit` positions so a
// walk that never ends fails instead of hanging.
std::vector<uint32_t> Walk(Iterator& it, size_t limit = 100000) {
    // HasMore is asked after Next, so First's position is always worked on and the last one
    // fetched is thrown away.
    std::vector<uint32_t> out;
    uint32_t position = it.First();
    do {
        out.push_back(position);
        position = it.Next();
    } while (it.HasMore() && out.size() < limit);
    return out;
}

// One walk and its expected result. make returns a new iterator that the caller must delete; a
// plain function pointer is enough because the lambdas capture nothing.
struct Case {
    const char* name;
    Iterator* (*make)();
    uint32_t count;
    std::vector<uint32_t> positions;
};

// Compares whole walks, so a change of step, count or turning point shows up as a different list.
// In the first Converging case the distances 1 to 9 are each added twice, making 90, and the tenth
// brings visited to 100 of 101. That is why 45 appears a second time before the next distance, 11,
// ends the walk.
TEST(BlockIterators, WalksGiveTheirOrders) {
    const Case cases[] = {
        {"SeqIncreasing(0,9,2,3)", []() -> Iterator* { return new SeqIncreasingIterator(0, 9, 2, 3); }, 4, {0, 1, 5, 6}},
        {"SeqIncreasing(10,19,1,0)", []() -> Iterator* { return new SeqIncreasingIterator(10, 19, 1, 0); }, 10,
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"SeqIncreasing(0,2,0,1) group 0 is 1", []() -> Iterator* { return new SeqIncreasingIterator(0, 2, 0, 1); }, 1,
         {0}},
        {"SeqIncreasing(5,7,2,3) range below one group", []() -> Iterator* { return new SeqIncreasingIterator(5, 7, 2, 3); },
         1, {5}},
        {"SeqDecreasing(19,10,1,4)", []() -> Iterator* { return new SeqDecreasingIterator(19, 10, 1, 4); }, 2, {19, 14}},
        {"Converging(100,100,1,0)", []() -> Iterator* { return new ConvergingIterator(100, 100.0f, 1, 0); }, 101,
         {99, 1, 97, 3, 94, 6, 90, 10, 85, 15, 79, 21, 72, 28, 64, 36, 55, 45, 45}},
        {"Converging(1000,10,10,0)", []() -> Iterator* { return new ConvergingIterator(1000, 10.0f, 10, 0); }, 100,
         {990, 10, 970, 30, 940}},
        {"Diverging(100,100,1,0)", []() -> Iterator* { return new DivergingIterator(100, 100.0f, 1, 0); }, 101,
         {51, 49, 53, 47, 56, 44, 60, 40, 65, 35, 71, 29, 78, 22, 86, 14, 95, 5, 100}},
        {"Alternating(10,100,1,0)", []() -> Iterator* { return new AlternatingIterator(10, 100.0f, 1, 0); }, 11,
         {10, 0, 9, 1, 8, 2, 7, 3, 6, 4, 5, 5}},
        {"Alternating(10,100,1,4)", []() -> Iterator* { return new AlternatingIterator(10, 100.0f, 1, 4); }, 7,
         {10, 4, 9, 5, 6, 7, 8, 9}},
        {"Alternating(100,100,10,0)", []() -> Iterator* { return new AlternatingIterator(100, 100.0f, 10, 0); }, 101,
         {100, 0, 90, 10, 80, 20, 70, 30, 60, 40, 50}},
        {"Alternating(79,5,1,0)", []() -> Iterator* { return new AlternatingIterator(79, 5.0f, 1, 0); }, 3, {79, 0, 78, 1}},
        {"Alternating(18,100,1,1) diskette sectors", []() -> Iterator* { return new AlternatingIterator(18, 100.0f, 1, 1); },
         18, {18, 1, 17, 2, 16, 3, 15, 4, 14, 5, 13, 6, 12, 7, 11, 8, 10, 9, 10}},
        {"Alternating(0,100,1,0)", []() -> Iterator* { return new AlternatingIterator(0, 100.0f, 1, 0); }, 1, {0, 0}},
        {"Alternating(1,100,1,1)", []() -> Iterator* { return new AlternatingIterator(1, 100.0f, 1, 1); }, 1, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Iterator* it = c.make();
        const std::vector<uint32_t> got = Walk(*it);
        // The count is read after the walk because First computes it; before that it is still the
        // default of 1.
        EXPECT_EQ(it->GetCount(), c.count);
        EXPECT_EQ(got, c.positions);
        delete it;
    }
}

// The range 0 to 1000 has 1001 positions. First's position is not counted as visited, so a count
// of 100 gives 101 positions: 1000, then 50 pairs from 0, 999 to 49, 950.
TEST(BlockIterators, TenPercentOfAThousandAlternatesDownTo950) {
    AlternatingIterator it(1000, 10.0f, 1, 0);
    const std::vector<uint32_t> got = Walk(it);
    EXPECT_EQ(it.GetCount(), 100u);  // 100.1 truncated
    ASSERT_EQ(got.size(), 101u);
    EXPECT_EQ(got[0], 1000u);
    EXPECT_EQ(got[1], 0u);
    EXPECT_EQ(got[2], 999u);
    EXPECT_EQ(got[3], 1u);
    EXPECT_EQ(got.back(), 950u);
}

// Sets a manual clock, since First takes its seed from the clock and real time would change the
// order from run to run.
class RandomWalk : public ::testing::Test {
protected:
    void SetUp() override { plat::set_clock(clock_); }
    void TearDown() override { plat::set_clock(nullptr); }
    std::shared_ptr<plat::ManualClock> clock_ = std::make_shared<plat::ManualClock>();
};

TEST_F(RandomWalk, StartsAtTheStartAndStaysInTheRange) {
    // Half of 100 positions would be 50, but the maximum of 10 is lower and wins. The start counts
    // as visited here, so the walk has exactly 10 positions.
    RandomIterator it(99, 10, 50.0f, 0);
    const std::vector<uint32_t> got = Walk(it);
    EXPECT_EQ(it.GetCount(), 10u);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0], 0u);
    for (uint32_t p : got) EXPECT_LE(p, 99u);

    // A range that does not start at 0 keeps its offset.
    RandomIterator inner(2000, 0, 100.0f, 1000);
    // The draws are taken modulo 1001 and added to 1000, so both ends of the range can occur.
    for (uint32_t p : Walk(inner)) {
        EXPECT_GE(p, 1000u);
        EXPECT_LE(p, 2000u);
    }
}

TEST_F(RandomWalk, CoverageWithoutMaximumCountsItsShare) {
    RandomIterator it(999999, 0, 2.0f, 0);
    // First alone is enough to compute the count: 1000000 positions at 2 % are 20000.
    it.First();
    EXPECT_EQ(it.GetCount(), 20000u);
    RandomIterator tiny(9, 0, 1.0f, 0);  // 0.1 positions: at least one
    tiny.First();
    EXPECT_EQ(tiny.GetCount(), 1u);
}

TEST_F(RandomWalk, TheSameSecondGivesTheSameOrder) {
    RandomIterator a(1000000, 50, 100.0f, 0), b(1000000, 50, 100.0f, 0);
    const std::vector<uint32_t> first = Walk(a);
    EXPECT_EQ(Walk(b), first);
    // The seed is in whole seconds, so the clock has to move on by at least one for a new order.
    clock_->advance(1000);
    RandomIterator c(1000000, 50, 100.0f, 0);
    EXPECT_NE(Walk(c), first);
}

TEST(BlockRandom, DrawsStayInTheirRanges) {
    SeedRandom(1);
    // The state becomes 1 * 214013 + 2531011 = 2745024, and shifting it right by 16 bits gives 41.
    EXPECT_EQ(Random15(), 41);  // the run-time library's first draw after seed 1
    for (int i = 0; i < 1000; ++i) {
        const int r = Random15();
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 0x7FFF);
        // The three draws fill bits 16 to 30, 1 to 15 and 0, so the sign bit stays clear.
        EXPECT_GE(Random31(), 0);
    }
}

// Degenerate arguments end the walk instead of looping or dividing by zero.
TEST(BlockIterators, DegenerateArgumentsStillEnd) {
    ConvergingIterator still(100, 100.0f, 0, 0);
    // A walk shorter than Walk's limit was ended by HasMore; a step left at 0 would never raise
    // visited and would run into the limit.
    EXPECT_LT(Walk(still).size(), 100000u);
    AlternatingIterator flat(100, 100.0f, 0, 0);
    EXPECT_LT(Walk(flat).size(), 100000u);
    SeqIncreasingIterator wide(0, 100, 1, UINT32_MAX);  // skip + group wraps to 0 in 32 bits
    // The 101 positions hold no whole group of 2^32, so the count is raised from 0 to 1 and only
    // First's position is worked on.
    EXPECT_EQ(Walk(wide), std::vector<uint32_t>{0});
    // The range has -5 - 10 + 1 = -14 positions, and the negative product is raised to 1.
    ConvergingIterator backwards(-5, 100.0f, 1, 10);  // an empty range counts one position
    backwards.First();
    EXPECT_EQ(backwards.GetCount(), 1u);
}

}  // namespace
