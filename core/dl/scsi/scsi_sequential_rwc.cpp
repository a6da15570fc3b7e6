/*
 * Runs a read, write and compare walk over a block range with a chosen pattern byte.
 * CreateTestRecord makes the controls and must run before Execute, which reads them. The medium is
 * prepared and the walk set before ReadWriteCompare, which works on both.
 */
#include "scsi_sequential_rwc.h"

#include "zvx_util.h"

using namespace scsimod;
using namespace blockiter;

SequentialRWCTest::~SequentialRWCTest() {
    delete parameters_;
    delete start_;
    delete end_;
    delete pattern_;
    delete increment_;
}

bool SequentialRWCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    StorageDevice* d = GetStorageDevice();
    parameters_ = new ZVXTestParametersRecord(lib);
    start_ = new ZVXSpinButton(lib, kStartBlockKey);
    end_ = new ZVXSpinButton(lib, kEndBlockKey);
    pattern_ = new ZVXSpinButton(lib, kPatternKey);
    increment_ = new ZVXSpinButton(lib, kIncrementKey);
    const int32_t m = RangeEnd(d), first = RangeStart(d);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(start_, kStartBlockTitle, 0, m, first, first, 10, kEveryLevel),
        Param::Spin(end_, kEndBlockTitle, 0, m, m, m, 10, kEveryLevel),
        Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16, kNotEndUserOnly),
        Param::Spin(increment_, kIncrementTitle, 1, 10000, 1000, 1000, 10, kNotFactory),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = kAdvancedAndFactory}) && ok;
}

bool SequentialRWCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kSeqRwcTestNumber);
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    // The control's range of 0 to 255 fits the byte, so the cast loses nothing.
    SetPattern(static_cast<uint8_t>(pattern_->GetValue()));
    int result = PrepareWalkMedium(*this, &code);
    SetDirectedWalk(*this, start_, end_, increment_);
    // Only this step depends on the preparation. FinishWalk runs either way, so a medium that
    // could not be prepared is still reported, with the code from PrepareWalkMedium and block -1.
    if (result == 1) result = ReadWriteCompare(&sense, &code, &block);
    FinishWalk(*this, result, kSeqRwcTestNumber, code, sense, block);
    return base;
}
