/*
 * Computes the block positions a media test visits, with one walk order for each iterator class.
 * The constructors store the settings; First works out count_ from the range and resets visited_,
 * so it must run before Next and before the count is read. Next moves the position and adds to
 * visited_, which HasMore compares with count_. Next does not stop at the end of a walk, so the
 * position it returns when HasMore turns false must be dropped.
 */
#include "block_iterators.h"

#include <cstdint>

#include "block_random.h"

namespace blockiter {
namespace {

// A count from a product that may be negative, not a number or beyond the
// counter: at least 1, at most the largest count.
uint32_t whole_count(long double n) {
    // Written as a negation because NaN fails every comparison; n < 1 would let it through to the
    // cast, which is undefined for it.
    if (!(n >= 1.0L)) return 1;
    if (n >= 4294967295.0L) return UINT32_MAX;
    return static_cast<uint32_t>(n);
}

// A walk whose step is 0 would never end; it moves one position at a time.
uint32_t nonzero(uint32_t step) { return step ? step : 1; }

}  // namespace

uint32_t Iterator::CoverageCount() const {
    const float range = static_cast<float>(int64_t(end_) - start_ + 1);
    // The coverage is a percentage and the fraction is cut off: 10 % of 1001 positions is 100.1,
    // so 100.
    return whole_count(static_cast<long double>(range) * coverage_ * static_cast<long double>(0.01));
}

SeqIncreasingIterator::SeqIncreasingIterator(uint32_t first, uint32_t last, uint32_t group, uint32_t skip)
    : first_(first), last_(last), group_(group ? group : 1), skip_(skip) {}

// in_group_ is the place of the current position in its group, starting at 1. With group 2 and
// skip 3 the steps are 1, 4, 1, which gives 0, 1, 5, 6.
uint32_t SeqIncreasingIterator::Step() {
    if (in_group_ % group_ != 0) {
        ++in_group_;
        return 1;
    }
    in_group_ = 1;
    return skip_ + 1;
}

// Whole groups of the range only: a partial group at its end is left out.
static uint32_t group_count(uint32_t span, uint32_t group, uint32_t skip) {
    // The sum is 64-bit because skip + group could wrap to 0 and divide by zero. A span of 10 with
    // group 2 and skip 3 gives 10 / 5 * 2 = 4.
    const uint64_t n = span / (uint64_t(skip) + group) * group;
    return n ? static_cast<uint32_t>(n) : 1;
}

uint32_t SeqIncreasingIterator::First() {
    visited_ = 0;
    count_ = group_count(last_ - first_ + 1, group_, skip_);
    current_ = first_;
    ++visited_;
    return first_;
}

uint32_t SeqIncreasingIterator::Next() {
    current_ += Step();
    ++visited_;
    return current_;
}

SeqDecreasingIterator::SeqDecreasingIterator(uint32_t first, uint32_t last, uint32_t group, uint32_t skip)
    : SeqIncreasingIterator(first, last, group, skip) {}

uint32_t SeqDecreasingIterator::First() {
    visited_ = 0;
    count_ = group_count(first_ - last_ + 1, group_, skip_);
    current_ = first_;
    ++visited_;
    return first_;
}

uint32_t SeqDecreasingIterator::Next() {
    // From 19 down to 10 with skip 4 this gives 14, then 9, which is past the end but comes with
    // visited_ 3 against a count of 2.
    current_ -= Step();
    ++visited_;
    return current_;
}

RandomIterator::RandomIterator(int32_t end, uint32_t maximum, float coverage, int32_t start) : maximum_(maximum) {
    SetEnd(end);
    SetCoverage(coverage);
    SetStart(start);
}

uint32_t RandomIterator::First() {
    visited_ = 0;
    count_ = CoverageCount();
    if (maximum_ != 0 && maximum_ < count_) count_ = maximum_;
    // Each walk reseeds the thread's generator, so walks begun in the same second draw the same
    // positions.
    SeedRandomFromClock();
    ++visited_;
    return static_cast<uint32_t>(start_);
}

uint32_t RandomIterator::Next() {
    ++visited_;
    const int64_t span = int64_t(end_) - start_ + 1;
    // The span is 0 when the end lies one below the start; the test avoids a division by zero.
    const int64_t r = span == 0 ? 0 : Random31() % span;
    return static_cast<uint32_t>(start_ + r);
}

ConvergingIterator::ConvergingIterator(int32_t end, float coverage, uint32_t step, int32_t start)
    : step_(nonzero(step)) {
    SetEnd(end);
    SetCoverage(coverage);
    SetStart(start);
}

uint32_t ConvergingIterator::First() {
    k_ = 1;
    visited_ = 0;
    count_ = CoverageCount();
    middle_ = static_cast<uint32_t>(end_ / 2);
    current_ = static_cast<uint32_t>(end_) - step_;
    low_ = static_cast<uint32_t>(start_);
    high_ = current_;
    // visited_ adds up distances here, not positions, so a walk has fewer positions than count_.
    visited_ += step_;
    return current_;
}

uint32_t ConvergingIterator::Next() {
    // A position below the middle came from the low side, so the high side is next with a larger
    // k_. For end 100 and step 1 the walk is 99, 1, 97, 3, 94.
    if (current_ < middle_) {
        ++k_;
        high_ -= step_ * k_;
        current_ = high_;
    } else {
        low_ += step_ * k_;
        current_ = low_;
    }
    visited_ += step_ * k_;
    return current_;
}

DivergingIterator::DivergingIterator(int32_t end, float coverage, uint32_t step, int32_t start)
    : ConvergingIterator(end, coverage, step, start) {}

uint32_t DivergingIterator::First() {
    k_ = 1;
    visited_ = 0;
    count_ = CoverageCount();
    middle_ = static_cast<uint32_t>(end_ / 2);
    current_ = middle_ + step_;
    low_ = middle_;
    high_ = current_;
    visited_ += step_;
    return current_;
}

uint32_t DivergingIterator::Next() {
    if (current_ < middle_) {
        ++k_;
        high_ += step_ * k_;
        if (static_cast<int32_t>(high_) > end_) high_ = static_cast<uint32_t>(end_);
        current_ = high_;
    } else {
        low_ -= step_ * k_;
        // Going below zero wraps the unsigned low_; read as signed it is negative, so it is caught
        // here and set to the start.
        if (static_cast<int32_t>(low_) < start_) low_ = static_cast<uint32_t>(start_);
        current_ = low_;
    }
    visited_ += step_ * k_;
    return current_;
}

AlternatingIterator::AlternatingIterator(uint32_t end, float coverage, uint32_t step, int32_t start)
    : step_(nonzero(step)), high_(end) {
    SetCoverage(coverage);
    SetEnd(static_cast<int32_t>(end));
    SetStart(start);
}

uint32_t AlternatingIterator::First() {
    visited_ = 0;
    // The share is rounded to a float before it scales the range, so that
    // 5 % of 80 positions is 3, not 4.
    const float share = coverage_ * 0.01f;
    // The float share of 5 % lies just under 0.05, and the double product keeps that: 80 positions
    // give 3.9999998, cut to 3.
    count_ = whole_count(static_cast<double>(share) * static_cast<double>(int64_t(end_) - start_ + 1));
    middle_ = static_cast<uint32_t>(end_ / 2);
    current_ = static_cast<uint32_t>(end_);
    low_ = static_cast<uint32_t>(start_);
    high_ = current_;
    return current_;
}

uint32_t AlternatingIterator::Next() {
    if (current_ < middle_) {
        high_ -= step_;
        if (high_ > static_cast<uint32_t>(end_)) high_ = static_cast<uint32_t>(end_);  // passed below zero
        current_ = high_;
    } else {
        // low_ is used before it moves, but high_ moves before it is used, because First has
        // already returned the end.
        current_ = low_;
        low_ += step_;
        if (static_cast<uint32_t>(start_) > low_) low_ = static_cast<uint32_t>(start_);  // wrapped
    }
    visited_ += step_;
    return current_;
}

}  // namespace blockiter
