#include "array_random_read.h"

#include <algorithm>

#include "array_ids.h"

using namespace darray;
using namespace blockiter;

namespace {

// A spin button's value, with -1 standing for the drive's last block.
uint32_t Block(int32_t value, uint32_t last) { return value == -1 ? last : uint32_t(value); }

}  // namespace

RandomReadTest::RandomReadTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DriveArray* device)
    : StorageTest(nameId, keywordId, testId, device), toTest_(device->GetLibrary(), IDS_TO_TEST_KEY) {}

bool RandomReadTest::CreateTestRecord() {
    const uint32_t last = uint32_t(LastBlock());
    // 0 asks for no limit: a small drive's quick run reads its whole range.
    return CreateRecord(toTest_, IDS_TO_TEST_TITLE, 0, int32_t(last), int32_t(last / 5000), int32_t(last / 500));
}

std::unique_ptr<Iterator> RandomReadTest::CreateIterator() {
    const uint32_t last = uint32_t(LastBlock());
    const uint32_t start = Block(start_.GetValue(), last), end = Block(end_.GetValue(), last);
    return std::make_unique<RandomIterator>(int32_t(end), uint32_t(std::max(toTest_.GetValue(), 0)), 100.0f,
                                            int32_t(start));
}

bool RandomReadTest::Execute(plat::Window window, int32_t recordNumber) {
    return ReadTestBody(window, recordNumber, kRandomReadCode);
}
