/*
 * Holds two read tests for a logical drive, one picking blocks at random and one going through
 * them in order, on a common base. Each test's CreateTestRecord sizes its third button by the
 * drive and registers through CreateRecord. Each Execute goes to ReadTestBody, where the test's
 * own CreateIterator turns button values into a block sequence, ReadBlocks reads it through the
 * library's slots under the interface lock, and one of two reporters tells the outcome.
 * failedBlock_ links the last two steps: it is set on a failure and read when the error is posted.
 */
#include "array_tests.h"

#include <algorithm>
#include <cstdio>

#include "array_device.h"
#include "array_ids.h"
#include "array_library.h"
#include "contract/array_records.h"
#include "zvx_eng.h"

using namespace darray;
using namespace blockiter;

namespace {

constexpr uint32_t kReadBufferSize = 16384;
constexpr int32_t kStatusLevels = int32_t(0xFFFFFFF3u);  // not the factory levels
constexpr size_t kStatusTextSize = 80;

struct ErrorBit {
    uint16_t bit, labelId, textId;
};
constexpr ErrorBit kErrorBits[] = {
    {0x02, 7109, 2398}, {0x04, 7110, 2399}, {0x08, 7111, 2400}, {0x10, 7112, 2401}, {0x20, 7113, 2402},
};

// A spin button's value, with -1 standing for the drive's last block.
uint32_t Block(int32_t value, uint32_t last) { return value == -1 ? last : uint32_t(value); }

int32_t Last(const DriveArray& d) { return d.GetBlockCount() ? int32_t(d.GetBlockCount() - 1) : 0; }

}  // namespace

StorageTest::StorageTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DriveArray* device)
    : DiagnosticTest(nameId, keywordId, testId, device), parameters_(device->GetLibrary()),
      start_(device->GetLibrary(), IDS_START_KEY), end_(device->GetLibrary(), IDS_END_KEY), array_(device) {}

bool StorageTest::CreateRecord(ZVXSpinButton& third, int32_t titleId, int32_t minimum, int32_t maximum,
                               int32_t quick, int32_t longValue) {
    DiagnosticTest::CreateTestRecord();
    const int32_t last = Last(*array_);
    bool ok = parameters_.Begin(GetTestId());
    ok = start_.Add(IDS_START_TITLE, 0, 0, last, 0, 0, 10, -1) && ok;
    ok = end_.Add(IDS_END_TITLE, 0, 0, last, last, last, 10, -1) && ok;
    ok = third.Add(titleId, 0, minimum, std::max(maximum, minimum), quick, longValue, 10, -1) && ok;
    ok = parameters_.End() && ok;
    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kStorageCategory;
    record.QuickTest = 1;
    record.LongTest = 1;
    // A negative offset is left out, since the cast would turn -1 into 4294967295. The record then
    // keeps what FillTestItemRecord put there, and the test is still added.
    if (parameters_.GetOffset() >= 0) record.TestParameterOffset = uint32_t(parameters_.GetOffset());
    SetRecordIndex(AddTestItemEx(sizeof record, record));
    return ok;
}

int32_t StorageTest::ReadBlocks(Iterator& it, uint16_t* status, uint16_t* errorValue) {
    DriveArrayDiagnosticLibrary* lib = ArrayLibrary();
    // Without a library, or with slot 11 empty, there is no read to call, and the first block gets
    // kFailed as its answer.
    auto read = lib ? lib->Slot<int32_t (*)(int32_t, int32_t, uint32_t, void*, int32_t)>(11) : nullptr;
    auto lastStatus = lib ? lib->Slot<int32_t (*)()>(31) : nullptr;
    // One buffer is reused for all reads; its contents are not examined, only the returned status
    // counts.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReadBufferSize]());
    char line[kStatusTextSize], reading[kStatusTextSize] = {};
    GetLibrary()->LoadModuleString(IDS_READING_BLOCK, reading, sizeof reading);
    PostStatusLineId(IDS_READING, -1, false);
    int32_t result = 1;
    uint32_t block = it.First();
    do {
        std::snprintf(line, sizeof line, "%s %u", reading, unsigned(block));
        PostStatusLine(line, kStatusLevels, false);
        ReportProgress(it.GetVisited(), 0, it.GetCount());
        // A read that cannot have the interface to itself is not sent.
        if (!LockArrayInterface()) {
            failedBlock_ = block;
            *status = kLockTimedOut;
            // Nothing to unlock on this way out: the lock was not obtained.
            return 0;
        }
        const int32_t answer = read ? read(array_->GetControllerHandle(), array_->GetLogicalDrive(), block,
                                           buffer.get(), array_->GetBlockSize())
                                    : krab::kFailed;
        *status = uint16_t(answer);
        if (*status != 0) {
            failedBlock_ = block;
            *errorValue = lastStatus ? uint16_t(lastStatus()) : 0;
            result = 0;
        }
        // Moves on only after a good read, so a failure leaves the iterator where it was. The loop
        // condition then decides whether the block fetched here is read.
        if (result == 1) block = it.Next();
        if (CheckTerminate()) result = -1;
        UnlockArrayInterface();
    } while (result == 1 && it.HasMore());
    return result;
}

void StorageTest::PostReadError(VErrorClass* error) {
    error->AddUnsignedItemById(IDS_BLOCK_LABEL, IDS_BLOCK, failedBlock_, 0);
    PostError(error);
}

void StorageTest::ReportReadResult(int32_t result, uint16_t family, uint16_t code, uint16_t status) {
    if (result != 0) {
        ReportResult(result, family, code, status);
        return;
    }
    VErrorEventList* list = GetErrorEventList();
    if (VErrorClass* error = list ? list->NewError(family, code, status) : nullptr) PostReadError(error);
}

void StorageTest::ReportControllerError(uint16_t family, uint16_t code, uint16_t status, uint16_t errorValue) {
    VErrorEventList* list = GetErrorEventList();
    VErrorClass* error = list ? list->NewError(family, code, status) : nullptr;
    if (!error) return;
    // Each matching bit adds its own item: 0x30 gives those of 0x10 and 0x20, while 0x01 matches
    // none and leaves just the block number in the error.
    for (const ErrorBit& b : kErrorBits)
        if (errorValue & b.bit) error->AddUnsignedItemById(b.labelId, b.textId, errorValue, 0);
    PostReadError(error);
}

bool StorageTest::ReadTestBody(plat::Window window, int32_t recordNumber, uint16_t code) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = array_->GetErrorFamily();
    std::unique_ptr<Iterator> it = CreateIterator();
    uint16_t status = 0, errorValue = 0;
    const int32_t result = ReadBlocks(*it, &status, &errorValue);
    // errorValue is fetched after any failing read that was sent, but it is shown only for
    // kControllerError.
    if (status == krab::kControllerError) ReportControllerError(family, code, status, errorValue);
    else ReportReadResult(result, family, code, status);
    FreeMessageArea();
    return base;
}

// --- Random Read Test ---------------------------------------------------------------

RandomReadTest::RandomReadTest(int32_t testId, DriveArray* device)
    : StorageTest(IDS_RANDOM_READ, IDS_RANDOM_READ_KEY, testId, device), toTest_(device->GetLibrary(), IDS_TO_TEST_KEY) {}

bool RandomReadTest::CreateTestRecord() {
    // Last block 999999 gives a maximum of 999999, a quick value of 199 and a long value of 1999.
    const uint32_t last = uint32_t(Last(*GetArray()));
    // 0 asks for no limit: a small drive's quick run reads its whole range.
    return CreateRecord(toTest_, IDS_TO_TEST_TITLE, 0, int32_t(last), int32_t(last / 5000), int32_t(last / 500));
}

std::unique_ptr<Iterator> RandomReadTest::CreateIterator() {
    const uint32_t last = uint32_t(Last(*GetArray()));
    const uint32_t start = Block(start_.GetValue(), last), end = Block(end_.GetValue(), last);
    // The end goes in first and the start last; both are int32_t, so swapping them would still
    // compile. A negative count is raised to 0, as the cast would make -1 a huge limit.
    return std::make_unique<RandomIterator>(int32_t(end), uint32_t(std::max(toTest_.GetValue(), 0)), 100.0f,
                                            int32_t(start));
}

bool RandomReadTest::Execute(plat::Window window, int32_t recordNumber) {
    return ReadTestBody(window, recordNumber, kRandomReadCode);
}

// --- Read Test ------------------------------------------------------------------------

SequentialReadTest::SequentialReadTest(int32_t testId, DriveArray* device)
    : StorageTest(IDS_READ_TEST, IDS_READ_TEST_KEY, testId, device), toSkip_(device->GetLibrary(), IDS_TO_SKIP_KEY) {}

bool SequentialReadTest::CreateTestRecord() {
    const int32_t last = Last(*GetArray());
    // The control's minimum is 1: a small drive's values never fall below it.
    const auto atLeastOne = [](uint32_t v) { return int32_t(std::max<uint32_t>(v, 1)); };
    const uint32_t l = uint32_t(last);
    // The maximum is a hundredth of the last block's number: 999999 gives 9999, with 199 for quick
    // and 1999 for long.
    return CreateRecord(toSkip_, IDS_INCREMENT_TITLE, 1, atLeastOne(l / 100), atLeastOne(l / 5000),
                        atLeastOne(l / 500));
}

std::unique_ptr<Iterator> SequentialReadTest::CreateIterator() {
    const uint32_t last = uint32_t(Last(*GetArray()));
    const int32_t s = start_.GetValue(), e = end_.GetValue();
    // The direction is settled first, since what -1 stands for depends on it. Start -1 with end 50
    // runs from the last block down to 50, start 200 with end -1 runs from 200 up to the last, and
    // -1 in both runs from 1 up to the last.
    const bool up = e == -1 ? true : s == -1 ? false : s <= e;
    const uint32_t first = s == -1 ? (up ? 1 : last) : uint32_t(s);
    const uint32_t final = e == -1 ? (up ? last : 1) : uint32_t(e);
    // The button holds the step, the iterator takes the gap: 1 skips nothing, 10 leaves out nine
    // blocks between two reads, and 0 or less counts as 1.
    const uint32_t skip = uint32_t(std::max(toSkip_.GetValue() - 1, 0));
    if (up) return std::make_unique<SeqIncreasingIterator>(first, final, 1, skip);
    return std::make_unique<SeqDecreasingIterator>(first, final, 1, skip);
}

bool SequentialReadTest::Execute(plat::Window window, int32_t recordNumber) {
    return ReadTestBody(window, recordNumber, kSequentialReadCode);
}
