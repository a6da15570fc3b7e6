/*
 * Carries out a block-read test on a logical drive and reports how it ended. A derived test
 * registers its parameters through CreateRecord; when run it enters ReadTestBody, which asks it
 * for an iterator, passes that to ReadBlocks and picks a report by the status that comes back.
 * ReadBlocks leaves the number of a failing block in failedBlock_, which PostReadError puts into
 * the error, so reading has to come before reporting.
 */
#include "array_test_base.h"

#include <algorithm>
#include <cstdio>

#include "array_ids.h"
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

}  // namespace

StorageTest::StorageTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DriveArray* device)
    : DiagnosticTest(nameId, keywordId, testId, device), parameters_(device->GetLibrary()),
      start_(device->GetLibrary(), IDS_START_KEY), end_(device->GetLibrary(), IDS_END_KEY), array_(device) {}

int32_t StorageTest::LastBlock() const {
    // 1000 blocks give 999. Without the check an empty drive would give the buttons a maximum of
    // -1.
    return array_->GetBlockCount() ? int32_t(array_->GetBlockCount() - 1) : 0;
}

bool StorageTest::CreateRecord(ZVXSpinButton& third, int32_t titleId, int32_t minimum, int32_t maximum,
                               int32_t quick, int32_t longValue) {
    DiagnosticTest::CreateTestRecord();
    const int32_t last = LastBlock();
    bool ok = parameters_.Begin(GetTestId());
    // With ok on the right of &&, every button is added even after an earlier one failed.
    ok = start_.Add(IDS_START_TITLE, 0, 0, last, 0, 0, 10, -1) && ok;
    ok = end_.Add(IDS_END_TITLE, 0, 0, last, last, last, 10, -1) && ok;
    // Keeps the range from being reversed: a minimum of 1 with a maximum of 0 becomes 1 to 1.
    ok = third.Add(titleId, 0, minimum, std::max(maximum, minimum), quick, longValue, 10, -1) && ok;
    ok = parameters_.End() && ok;
    RegisterRecord({.categoryMask = kStorageCategory, .parameterOffset = parameters_.GetOffset()});
    return ok;
}

int32_t StorageTest::ReadBlocks(Iterator& it, uint16_t* status, uint16_t* errorValue) {
    ArrayState& state = array_->State();
    auto read = state.Slot<int32_t (*)(int32_t, int32_t, uint32_t, void*, int32_t)>(11);
    auto lastStatus = state.Slot<int32_t (*)()>(31);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReadBufferSize]());
    char line[kStatusTextSize], reading[kStatusTextSize] = {};
    GetLibrary()->LoadModuleString(IDS_READING_BLOCK, reading, sizeof reading);
    PostStatusLineId(IDS_READING, -1, false);
    int32_t result = 1;
    uint32_t block = it.First();
    // The body runs before HasMore is asked, so the first block is read even from an iterator that
    // has no more to give.
    do {
        std::snprintf(line, sizeof line, "%s %u", reading, unsigned(block));
        PostStatusLine(line, kStatusLevels, false);
        ReportProgress(it.GetVisited(), 0, it.GetCount());
        // A read that cannot have the interface to itself is not sent.
        if (!state.LockInterface()) {
            failedBlock_ = block;
            *status = kLockTimedOut;
            return 0;
        }
        const int32_t answer = read ? read(array_->GetControllerHandle(), array_->GetLogicalDrive(), block,
                                           buffer.get(), array_->GetBlockSize())
                                    : krab::kFailed;
        *status = uint16_t(answer);
        // The status query belongs to the read just made, so it has to stay before the unlock,
        // after which another caller may use the interface.
        if (*status != 0) {
            failedBlock_ = block;
            *errorValue = lastStatus ? uint16_t(lastStatus()) : 0;
            result = 0;
        }
        if (result == 1) block = it.Next();
        // A stop request wins over a failure: result 0 becomes -1, while status keeps the failing
        // answer.
        if (CheckTerminate()) result = -1;
        state.UnlockInterface();
    } while (result == 1 && it.HasMore());
    return result;
}

void StorageTest::PostReadError(VErrorClass* error) {
    error->AddUnsignedItemById(IDS_BLOCK_LABEL, IDS_BLOCK, failedBlock_, 0);
    PostError(error);
}

void StorageTest::ReportReadResult(int32_t result, uint16_t family, uint16_t code, uint16_t status) {
    // Passed (1) and stopped (-1) runs have no failing block to name, so they take the plain
    // report.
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
    // A value of 0x0A matches 0x02 and 0x08 and adds two items, both showing the whole 0x0A.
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
    // The status is looked at before the result, so a controller error is reported as one even if
    // the run was stopped in the same pass.
    if (status == krab::kControllerError) ReportControllerError(family, code, status, errorValue);
    else ReportReadResult(result, family, code, status);
    FreeMessageArea();
    // The base's answer is returned; a failed read does not change it.
    return base;
}
