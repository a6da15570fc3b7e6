// Orders in which the media tests visit block addresses. A kernel walks
// every iterator the same way:
//
//     position = First(); n = GetCount();
//     do { work(position); position = Next(); } while (ok && HasMore());
//
// so the work happens on the position of First and on each position of Next
// after which the visited counter is still at most the count. The storage
// module and the disk module share these classes.
#pragma once
#include <cstdint>

namespace blockiter {

class Iterator {
public:
    virtual ~Iterator() = default;
    virtual uint32_t First() = 0;
    virtual uint32_t Next() = 0;

    uint32_t GetCurrent() const { return current_; }
    void SetCurrent(uint32_t v) { current_ = v; }
    int32_t GetStart() const { return start_; }
    void SetStart(int32_t v) { start_ = v; }
    int32_t GetEnd() const { return end_; }
    void SetEnd(int32_t v) { end_ = v; }
    float GetCoverage() const { return coverage_; }
    void SetCoverage(float v) { coverage_ = v; }
    uint32_t GetCount() const { return count_; }
    void SetCount(uint32_t v) { count_ = v; }
    uint32_t GetVisited() const { return visited_; }
    void SetVisited(uint32_t v) { visited_ = v; }
    void AddVisited(uint32_t n) { visited_ += n; }
    bool HasMore() const { return visited_ <= count_; }

protected:
    // The share of the range that the coverage asks for, at least 1.
    uint32_t CoverageCount() const;

    uint32_t current_ = 0;
    int32_t end_ = 1;
    int32_t start_ = 0;
    float coverage_ = 100.0f;
    uint32_t count_ = 1;
    uint32_t visited_ = 0;
};

// Groups of `group` consecutive positions from `first` up to `last`, each
// followed by `skip` positions left out.
class SeqIncreasingIterator : public Iterator {
public:
    SeqIncreasingIterator(uint32_t first, uint32_t last, uint32_t group, uint32_t skip);
    uint32_t First() override;
    uint32_t Next() override;

protected:
    uint32_t Step();

    uint32_t first_;
    uint32_t last_;
    uint32_t group_;
    uint32_t skip_;
    uint32_t in_group_ = 1;  // kept across First: each iterator serves one walk
};

// The same from `first` (the high end) down to `last`.
class SeqDecreasingIterator : public SeqIncreasingIterator {
public:
    SeqDecreasingIterator(uint32_t first, uint32_t last, uint32_t group, uint32_t skip);
    uint32_t First() override;
    uint32_t Next() override;
};

// The start of the range, then positions drawn at random (repeats allowed).
class RandomIterator : public Iterator {
public:
    // A maximum of 0 sets no limit to the count.
    RandomIterator(int32_t end, uint32_t maximum, float coverage, int32_t start);
    uint32_t First() override;
    uint32_t Next() override;

private:
    uint32_t maximum_;
};

// From both ends towards end / 2 with growing steps, the upper part first.
class ConvergingIterator : public Iterator {
public:
    ConvergingIterator(int32_t end, float coverage, uint32_t step, int32_t start);
    uint32_t First() override;
    uint32_t Next() override;

protected:
    uint32_t middle_ = 0;
    uint32_t step_;
    uint32_t k_ = 1;
    uint32_t low_ = 0;
    uint32_t high_ = 0;
};

// From end / 2 towards both ends with growing steps, kept inside the range.
class DivergingIterator : public ConvergingIterator {
public:
    DivergingIterator(int32_t end, float coverage, uint32_t step, int32_t start);
    uint32_t First() override;
    uint32_t Next() override;
};

// The end of the range, then positions taken in turn from the bottom
// upwards and from the top downwards, `step` apart, so that a walk meets
// both ends early. The first position is not counted as visited.
class AlternatingIterator : public Iterator {
public:
    AlternatingIterator(uint32_t end, float coverage, uint32_t step, int32_t start);
    uint32_t First() override;
    uint32_t Next() override;

private:
    uint32_t middle_ = 0;
    uint32_t step_;
    uint32_t low_ = 1;
    uint32_t high_;
};

}  // namespace blockiter
