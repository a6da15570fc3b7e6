/*
 * Verifies a range of blocks in runs of a chosen size. Execute reads the controls made by
 * CreateTestRecord, which must come first. The iterator supplies the start of each run, while the
 * verify size and limit, set separately, bound what a run covers; all three must be in place
 * before VerifyBlocks.
 */
#include "scsi_seq_verify.h"

#include <algorithm>

#include "block_iterators.h"

using namespace scsimod;
using namespace blockiter;

namespace {

enum : uint32_t {
    kVerifySizeTitle = 2206,
    kVerifySizeKey = 7594,
};

}  // namespace

SeqVerifyTest::~SeqVerifyTest() {
    delete parameters_;
    delete start_;
    delete end_;
    delete size_;
}

bool SeqVerifyTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    StorageDevice* d = GetStorageDevice();
    parameters_ = new ZVXTestParametersRecord(lib);
    start_ = new ZVXSpinButton(lib, kStartBlockKey);
    end_ = new ZVXSpinButton(lib, kEndBlockKey);
    size_ = new ZVXSpinButton(lib, kVerifySizeKey);
    const int32_t a = RangeEnd(d);
    const int32_t first = RangeStart(d);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(start_, kStartBlockTitle, 0, a, first, first, 10, kEveryLevel),
        Param::Spin(end_, kEndBlockTitle, 0, a, a, a, 10, kEveryLevel),
        Param::Spin(size_, kVerifySizeTitle, 1, 65535, 65535, 65535, 10, kNotEndUsers),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    const bool interactive = d->NeedsMedia() != 0;
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels, .interactive = interactive}) && ok;
}

bool SeqVerifyTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    // The lower bound matters because the size is a divisor below, and the upper one makes the
    // value fit 16 bits.
    const uint16_t size = static_cast<uint16_t>(std::clamp(size_->GetValue(), 1, 65535));
    SetVerifySize(size);
    RefreshMedia(6000);
    int result = PrepareMedia(5000, &code);
    uint32_t s, e;
    bool up;
    ClampDirectedRange(start_->GetValue(), end_->GetValue(), &s, &e, &up);
    // Every block of the range is verified: the walk takes the partial last
    // run too, and no verify passes the range's end (upwards) or the data
    // area's end (downwards).
    if (up) {
        // Rounds up to whole runs. With s 0, e 99 and size 40 this is 139 / 40 = 3 runs, so last
        // becomes 119, the starts are 0, 40 and 80, and the limit of 99 cuts the third run short.
        // The 64-bit sum cannot wrap near the top of the range, and e below s gives one run.
        const uint64_t runs = e >= s ? (uint64_t(e) - s + size) / size : 1;
        // The cap keeps the cast to 32 bits below from losing the high part.
        const uint64_t last = std::min<uint64_t>(s + runs * size - 1, UINT32_MAX);
        SetIterator(new SeqIncreasingIterator(s, static_cast<uint32_t>(last), 1, size - 1u));
        SetVerifyLimit(e);
    } else {
        SetIterator(new SeqDecreasingIterator(s, e, 1, size - 1u));
        SetVerifyLimit(d->GetLastDataBlock());
    }
    if (result == 1) result = VerifyBlocks(&sense, &code, &block);
    ReleaseIterator();
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kSeqVerifyTestNumber, code, sense, block, 0, 0);
    FreeMessageArea();
    return base;
}
