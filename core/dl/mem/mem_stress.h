// The stress test: the random data kernel with its pattern and the
// complement, seeded once per call, over as much memory as the test can
// hold: each pass takes up to 100 blocks in rounds, then tests them all, on
// the processors its boxes choose (the first by default).
#pragma once
#include "mem_pattern.h"

class MemoryStressTest : public MemoryPatternTest {
public:
    MemoryStressTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device);

protected:
    std::unique_ptr<MemoryPatternTest> MakeTwin() override;
    void TestPassBlocks(Pass& p) override;
    void ReleaseHeldBlocks(Pass& p) override { StressRelease(p, false); }

private:
    // Every held block back; clearLinear forgets where they were as well.
    void StressRelease(Pass& p, bool clearLinear);
};
using MemoryStressTestX = PatternTwin<MemoryStressTest>;
