/*
 * Samples a disk with a read-write-compare pass over blocks spaced from block 0 towards the last
 * one. The record offers the number of blocks and the pattern byte; Execute turns them into an
 * iterator. Pattern, medium and iterator must be in place before ReadWriteCompare runs, and the
 * outcome goes to FinishWalk, not into the return value.
 */
#include "scsi_region.h"

#include <algorithm>

#include "zvx_util.h"

using namespace scsimod;
using namespace blockiter;

namespace {

enum : uint32_t {
    kTestBlocksTitle = 2227,
    kTestBlocksKey = 7601,
};

}  // namespace

RegionTest::~RegionTest() {
    delete parameters_;
    delete blocks_;
    delete pattern_;
}

bool RegionTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    StorageDevice* d = GetStorageDevice();
    parameters_ = new ZVXTestParametersRecord(lib);
    blocks_ = new ZVXSpinButton(lib, kTestBlocksKey);
    pattern_ = new ZVXSpinButton(lib, kPatternKey);
    const int32_t m = RangeEnd(d);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(blocks_, kTestBlocksTitle, 1, m, 200, 200, 10, kEveryLevel),
        Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    // Registration stands first in the expression, so the record is registered even when writing
    // its parameters failed.
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

bool RegionTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kRegionTestNumber);
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    SetPattern(static_cast<uint8_t>(pattern_->GetValue()));
    int result = PrepareWalkMedium(*this, &code, 15000);
    // At least 1, since the count divides the last block number below.
    const uint32_t n = static_cast<uint32_t>(std::max(blocks_->GetValue(), 1));
    const uint32_t last = GetStorageDevice()->GetLastDataBlock();
    // More test blocks than the medium now has (it shrank after
    // identification): every block.
    const uint32_t spacing = last / n;
    // With last block 1000000 and 200 test blocks the spacing is 5000 and the gap passed is 4999.
    // A spacing of 0 must not reach the subtraction, which would wrap.
    SetIterator(new SeqIncreasingIterator(0, last, 1, spacing ? spacing - 1 : 0));
    if (result == 1) result = ReadWriteCompare(&sense, &code, &block);
    FinishWalk(*this, result, kRegionTestNumber, code, sense, block);
    return base;
}
