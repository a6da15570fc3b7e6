// The Random Read Test: blocks picked at random between Start Block and End
// Block, as many as Blocks to Test asks (0: the whole range).
#pragma once
#include <cstdint>
#include <memory>

#include "array_test_base.h"

class RandomReadTest : public StorageTest {
public:
    RandomReadTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DriveArray* device);
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    std::unique_ptr<blockiter::Iterator> CreateIterator() override;
    const ZVXSpinButton& BlocksToTest() const { return toTest_; }

private:
    ZVXSpinButton toTest_;
};
