/*
 * Reads a drive's blocks in order, up or down, through the shared read body. CreateTestRecord
 * scales the third button to the drive's size, and Execute hands over to ReadTestBody, which calls
 * back CreateIterator for the blocks to read.
 */
#include "array_sequential_read.h"

#include <algorithm>

#include "array_ids.h"

using namespace darray;
using namespace blockiter;

SequentialReadTest::SequentialReadTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DriveArray* device)
    : StorageTest(nameId, keywordId, testId, device), toSkip_(device->GetLibrary(), IDS_TO_SKIP_KEY) {}

bool SequentialReadTest::CreateTestRecord() {
    // The control's minimum is 1: a small drive's values never fall below it.
    const auto atLeastOne = [](uint32_t v) { return int32_t(std::max<uint32_t>(v, 1)); };
    const uint32_t l = uint32_t(LastBlock());
    // With last block 400 the quotients 4, 0 and 0 become 4, 1 and 1.
    return CreateRecord(toSkip_, IDS_INCREMENT_TITLE, 1, atLeastOne(l / 100), atLeastOne(l / 5000),
                        atLeastOne(l / 500));
}

std::unique_ptr<Iterator> SequentialReadTest::CreateIterator() {
    const uint32_t last = uint32_t(LastBlock());
    const int32_t s = start_.GetValue(), e = end_.GetValue();
    // An end of -1 means upward; otherwise a start of -1 means downward from the last block. Start
    // 500 and end 20 read down from 500 to 20.
    const bool up = e == -1 ? true : s == -1 ? false : s <= e;
    const uint32_t first = s == -1 ? (up ? 1 : last) : uint32_t(s);
    const uint32_t final = e == -1 ? (up ? last : 1) : uint32_t(e);
    const uint32_t skip = uint32_t(std::max(toSkip_.GetValue() - 1, 0));
    if (up) return std::make_unique<SeqIncreasingIterator>(first, final, 1, skip);
    return std::make_unique<SeqDecreasingIterator>(first, final, 1, skip);
}

bool SequentialReadTest::Execute(plat::Window window, int32_t recordNumber) {
    return ReadTestBody(window, recordNumber, kSequentialReadCode);
}
