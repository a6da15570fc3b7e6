// The Read Test: the blocks from Start Block to End Block in either
// direction, skipping Blocks to Skip less one between two reads.
#pragma once
#include <cstdint>
#include <memory>

#include "array_test_base.h"

class SequentialReadTest : public StorageTest {
public:
    SequentialReadTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DriveArray* device);
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    std::unique_ptr<blockiter::Iterator> CreateIterator() override;
    const ZVXSpinButton& BlocksToSkip() const { return toSkip_; }

private:
    ZVXSpinButton toSkip_;
};
