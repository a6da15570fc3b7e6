/*
 * Runs a destructive write-read-compare over a range of blocks chosen by the operator.
 * CreateTestRecord builds the controls, and Execute turns their values into a pattern and an
 * iterator, which the inherited WriteReadCompare then uses. Sense, code and block number are
 * locals that the kernel fills in and FinishWalk reports.
 */
#include "scsi_sequential_wrc.h"

#include "zvx_util.h"

using namespace scsimod;
using namespace blockiter;

namespace {

// The increment control is shown to the end-user levels only.
constexpr int32_t kEndUserLevels = 3;

}  // namespace

SequentialWRCTest::~SequentialWRCTest() {
    delete parameters_;
    delete start_;
    delete end_;
    delete pattern_;
    delete random_pattern_;
    delete increment_;
}

bool SequentialWRCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    StorageDevice* d = GetStorageDevice();
    MakeMediaStamp();
    parameters_ = new ZVXTestParametersRecord(lib);
    start_ = new ZVXSpinButton(lib, kStartBlockKey);
    end_ = new ZVXSpinButton(lib, kEndBlockKey);
    pattern_ = new ZVXSpinButton(lib, kPatternKey);
    random_pattern_ = new ZVXCheckBox(lib, kRandomPatternKey);
    increment_ = new ZVXSpinButton(lib, kIncrementKey);
    const int32_t m = RangeEnd(d), first = RangeStart(d);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(start_, kStartBlockTitle, 0, m, first, first, 10, kEveryLevel),
        Param::Spin(end_, kEndBlockTitle, 0, m, m, m, 10, kEveryLevel),
        Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16, kNotEndUsers),
        Param::Check(random_pattern_, kRandomPatternTitle, 0, 0, kNotEndUsers),
        Param::Spin(increment_, kIncrementTitle, 1, 10000, 1000, 1000, 10, kEndUserLevels),
    });
    // The outcome is held back so that the record is registered even when the parameter block
    // could not be written; the caller still gets false.
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

bool SequentialWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kSeqWrcTestNumber);
    // Stays -1 when the walk does not run, so the report then names no block.
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    SetPattern(static_cast<uint8_t>(pattern_->GetValue()));
    SetRandomPattern(random_pattern_->IsChecked() != 0);
    int result = PrepareWalkMedium(*this, &code);
    // The iterator is set even after a failed preparation, so FinishWalk does the same release and
    // report on both paths.
    SetDirectedWalk(*this, start_, end_, increment_);
    if (result == 1) result = WriteReadCompare(&sense, &code, &block);
    FinishWalk(*this, result, kSeqWrcTestNumber, code, sense, block);
    // This is the base class's answer; a failed compare shows up in the report made by FinishWalk
    // and not in the return value.
    return base;
}
