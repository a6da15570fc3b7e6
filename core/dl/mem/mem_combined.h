// The MAT (combined) test: the kernels its boxes choose one after another on
// every sub-block, the random ones seeded from the test's seed; for the
// technical user levels, not run remotely.
#pragma once
#include "mem_pattern.h"

class MemoryMATTest : public MemoryPatternTest {
public:
    MemoryMATTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device);

protected:
    std::unique_ptr<MemoryPatternTest> MakeTwin() override;
    int TestSubBlock(uint64_t physical, uint64_t linear, uint32_t size, uint32_t subIndex,
                     uint16_t* errorCode) override;
    // At most one heading line every 2 s from all the workers together.
    void PostHeadingLine(const char* text) override;
    int32_t BlockLineMask() const override;
};
using MemoryMATTestX = PatternTwin<MemoryMATTest>;
