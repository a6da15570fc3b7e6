/*
 * Reads a range of blocks in order, upwards or downwards, with an optional check of the data.
 * CreateTestRecord builds the controls that Execute reads without a null check, so it has to run
 * first. Execute readies the medium, gives the base class an iterator for the walk, and reports
 * once at the end.
 */
#include "scsi_seq_read.h"

#include <algorithm>

#include "block_iterators.h"
#include "zvx_util.h"

using namespace scsimod;
using namespace blockiter;

namespace {

enum : uint32_t {
    kVerifyDataTitle = 2207,
};

}  // namespace

SeqReadTest::~SeqReadTest() {
    delete parameters_;
    delete start_;
    delete end_;
    delete increment_;
    delete verify_data_;
}

bool SeqReadTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    StorageDevice* d = GetStorageDevice();
    parameters_ = new ZVXTestParametersRecord(lib);
    start_ = new ZVXSpinButton(lib, kStartBlockKey);
    end_ = new ZVXSpinButton(lib, kEndBlockKey);
    increment_ = new ZVXSpinButton(lib, kIncrementKey);
    verify_data_ = new ZVXCheckBox(lib, kVerifyDataKey);
    const int32_t a = RangeEnd(d);
    const int32_t first = RangeStart(d);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(start_, kStartBlockTitle, 0, a, first, first, 10, kEveryLevel),
        Param::Spin(end_, kEndBlockTitle, 0, a, a, a, 10, kEveryLevel),
        Param::Check(verify_data_, kVerifyDataTitle, 0, 0, kNotEndUsers),
        Param::Spin(increment_, kIncrementTitle, 1, 1000, 1000, 1000, 10, kNotFactory),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.interactive = d->KeywordHas("LS120"), .remote = true}) && ok;
}

bool SeqReadTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    const bool tape = d->KeywordHas("TAPE");
    SetMfgCheck(verify_data_->IsChecked() != 0);
    // A tape skips the preparation, so this preset 1 is what lets it reach ReadBlocks.
    int result = 1;
    if (!tape) {
        RefreshMedia(6000);
        result = PrepareMedia(5000, &code);
    }
    // An increment of 1000 gives a skip of 999, and a nonzero testing interface gives 0. The max
    // keeps an increment of 0 from becoming -1, which would wrap to a huge unsigned skip.
    const uint32_t skip = GetTestingInterface() ? 0 : static_cast<uint32_t>(std::max(increment_->GetValue(), 1) - 1);
    uint32_t s, e;
    bool up;
    ClampDirectedRange(start_->GetValue(), end_->GetValue(), &s, &e, &up);
    if (tape) e = 2;
    if (up) SetIterator(new SeqIncreasingIterator(s, e, 1, skip));
    else SetIterator(new SeqDecreasingIterator(s, e, 1, skip));
    // After a failed preparation nothing is read, but the cleanup still runs and the report
    // carries the preparation's code with block -1.
    if (result == 1) result = ReadBlocks(&sense, &code, &block);
    ReleaseIterator();
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kSeqReadTestNumber, code, sense, block, 0, 0);
    FreeMessageArea();
    return base;
}
