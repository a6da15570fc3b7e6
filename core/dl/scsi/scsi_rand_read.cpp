/*
 * Reads blocks at random within a range the user sets. The range controls are built with the test
 * record, checked in ValidateTestParameters and handed to RunRandom, which calls back into
 * ReadBlocks.
 */
#include "scsi_rand_read.h"

using namespace scsimod;

namespace {

enum : uint32_t { kVerifyDataTitle = 2224 };

}  // namespace

RandReadTest::~RandReadTest() {
    delete parameters_;
    range_.Delete();
    delete verify_data_;
}

bool RandReadTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    StorageDevice* d = GetStorageDevice();
    verify_data_ = new ZVXCheckBox(GetLibrary(), kVerifyDataKey);
    const bool ok = WriteRandomBlock(*this, parameters_, range_, 10,
                                     {Param::Check(verify_data_, kVerifyDataTitle, 0, 0, kNotEndUsers)});
    // The record is interactive only for devices whose keyword has LS120.
    return RegisterStorageRecord(parameters_, {.interactive = d->KeywordHas("LS120"), .remote = true}) && ok;
}

bool RandReadTest::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    DiagnosticTest::ValidateTestParameters(request, reply);
    // The base class's result is not used; the range alone decides.
    return ValidRange(range_);
}

bool RandReadTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    // Set before the run starts, so the option is in place for the first read.
    SetMfgCheck(verify_data_->IsChecked() != 0);
    RunRandom(*this, range_, kRandReadTestNumber, true,
              [this](SENSE_AREA* s, uint16_t* c, int64_t* b) { return ReadBlocks(s, c, b); });
    return base;
}
