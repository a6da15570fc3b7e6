/*
 * Overwrites the beginning of a tape with identical fixed blocks, reads them back and compares
 * them with a copy built anew. CreateTestRecord has to run first, because it makes the stamp and
 * the controls from which FillBlock builds the block for both phases. Execute asks for consent,
 * checks the medium if wanted, sets the block mode and runs WritePhase, then ReadPhase only if the
 * writing passed. The phases hand status, failure code and block number back to Execute, which
 * makes the single report.
 */
#include "scsi_tape_wrc.h"

#include <algorithm>
#include <cstring>

#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kMediaRefreshMs = 6000;
constexpr uint32_t kVerifyMediaMs = 5000;
constexpr int32_t kDefaultRangeEnd = 2000;

enum : uint32_t {
    kReadingText = 2023,
    kConsentText = 8120,
    kWritingText = 8121,
};

}  // namespace

TapeWRCTest::TapeWRCTest(uint32_t nameId, uint32_t keywordId, int32_t testId, TapeDevice* device)
    : MediaBaseTest(nameId, keywordId, testId, device), tape_(device) {}

// The pointers are null until CreateTestRecord runs, and deleting null does nothing, so a test
// without a record can be destroyed too.
TapeWRCTest::~TapeWRCTest() {
    delete parameters_;
    delete start_;
    delete pattern_;
}

bool TapeWRCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    const uint32_t total = tape_->GetTotalBlocks();
    // The spin control takes a signed maximum, so larger counts are capped: 3,000,000,000 blocks
    // become 2,147,483,647. A count of 0 gives 2000.
    const int32_t m = total ? static_cast<int32_t>(std::min<uint32_t>(total, INT32_MAX)) : kDefaultRangeEnd;
    // Every block of every run carries the time the drive was identified.
    stamp_ = FormMediaStamp();
    parameters_ = new ZVXTestParametersRecord(lib);
    start_ = new ZVXSpinButton(lib, kStartBlockKey);
    pattern_ = new ZVXSpinButton(lib, kPatternKey);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(start_, kStartBlockTitle, 0, m, 0, 0, 10, kEveryLevel),
        Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16, kNotEndUserOnly),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    // The registration stands before the && so that it is carried out even when the parameter
    // block could not be written; the method then still returns false.
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

// The pattern fills the whole block first and the stamp then goes over its start: a 20-byte stamp
// leaves the pattern in bytes 20 to 511. Both phases call this, so the pattern control must not
// change between them.
void TapeWRCTest::FillBlock(unsigned char* block) const {
    std::memset(block, static_cast<unsigned char>(std::clamp(pattern_->GetValue(), 0, 255)), kTapeBlockSize);
    std::memcpy(block, stamp_.data(), std::min<size_t>(stamp_.size(), kTapeBlockSize));
}

int TapeWRCTest::WritePhase(SENSE_AREA* sense, uint16_t* code, int64_t* position) {
    const uint32_t s = static_cast<uint32_t>(std::max(start_->GetValue(), 0));
    RetryRecord retry = NewRetryRecord();
    SetIterator(new blockiter::SeqIncreasingIterator(s, s + kTapeWRCBlocks - 1, 1, 0));
    PostStatusLineId(kWritingText, kEveryLevel, true);
    unsigned char block[kTapeBlockSize];
    FillBlock(block);
    tape_->Rewind(nullptr);
    tape_->Load(nullptr);
    tape_->Locate(0, 0, 0, nullptr);
    int result = 1;
    // The iterator's number for the block is what a failure reports as its position, while done
    // only counts: with a start of 0, a failure on the third write reports 2.
    uint32_t at = iterator_->First();
    const uint32_t count = iterator_->GetCount();
    for (uint32_t done = 0; result == 1 && done < count; ++done) {
        ReportProgress(done, 0, count);
        if (tape_->WriteFixedBlocks(block, kTapeBlockSize, 1, sense, &retry) != ZVX_SCSI_DONE) {
            // A write the gate refused reached nothing: the test did not run.
            if (RefusedByWriteGate(*sense)) {
                result = -1;
                break;
            }
            *code = retry.passed ? kCodeWriteRetryPassed : kCodeWriteFailed;
            *position = at;
            result = 0;
            break;
        }
        // A stop request counts even after the last block, so a phase that wrote everything can
        // still return -1.
        if (CheckTerminate()) result = -1;
        at = iterator_->Next();
    }
    ReleaseIterator();
    return result;
}

int TapeWRCTest::ReadPhase(SENSE_AREA* sense, uint16_t* code, int64_t* position) {
    const uint32_t s = static_cast<uint32_t>(std::max(start_->GetValue(), 0));
    RetryRecord retry = NewRetryRecord();
    SetIterator(new blockiter::SeqIncreasingIterator(s, s + kTapeWRCBlocks - 1, 1, 0));
    PostStatusLineId(kReadingText, kEveryLevel, true);
    unsigned char expected[kTapeBlockSize], block[kTapeBlockSize];
    FillBlock(expected);
    tape_->Rewind(nullptr);
    tape_->Load(nullptr);
    tape_->Locate(0, 0, 0, nullptr);
    int result = 1;
    uint32_t at = iterator_->First();
    const uint32_t count = iterator_->GetCount();
    for (uint32_t done = 0; result == 1 && done < count; ++done) {
        ReportProgress(done, 0, count);
        // All blocks on the tape are identical, so without clearing, a read that delivered nothing
        // could pass the comparison with the data of the round before.
        std::memset(block, 0, sizeof block);
        if (tape_->ReadFixedBlocks(block, kTapeBlockSize, 1, sense, &retry) != ZVX_SCSI_DONE) {
            *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
            *position = at;
            result = 0;
            break;
        }
        if (!ByteCompareBuffers(block, expected, kTapeBlockSize)) {
            *code = kCodeCompareFailed;
            *position = at;
            result = 0;
            break;
        }
        if (CheckTerminate()) result = -1;
        at = iterator_->Next();
    }
    ReleaseIterator();
    return result;
}

bool TapeWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    const uint16_t family = tape_->GetErrorFamily();
    SetTestNumber(kTapeWRCTestNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    int64_t position = -1;
    int status;
    // Declining the loss of the tape's data ends the test unrun: aborted.
    if (!GetTestingInterface() && PromptYesNoId(kConsentText, true) != kAnswerYes) {
        status = -1;
    } else {
        RefreshMedia(kMediaRefreshMs);
        if (IsVerifyMediaChecked()) {
            status = VerifyMediaType(kVerifyMediaMs) ? 1 : 0;
            if (status != 1) code = kCodeWrongMedia;
        } else {
            status = 1;
        }
        if (status == 1) {
            // A drive in variable-block mode takes no fixed-block transfer:
            // it is put in 512-byte fixed mode for the test and back after.
            VslTapeDrive* drive = tape_->Drive();
            unsigned long length = 0;
            // A reported length of 0 means variable-block mode. If there is no drive or the query
            // fails, the mode is left alone, both here and after the phases.
            const bool variable = drive && drive->GetBlockLength(&length, nullptr) == ZVX_SCSI_DONE && length == 0;
            if (variable) drive->SetBlockLength(kTapeBlockSize, nullptr);
            tape_->Rewind(nullptr);
            PostProgress(33, kEveryLevel);
            status = WritePhase(&sense, &code, &position);
            if (status == 1) {
                PostProgress(66, kEveryLevel);
                status = ReadPhase(&sense, &code, &position);
            }
            // No result of the phases skips this step, so the drive gets its variable mode back
            // after a failure or a stop as well.
            if (variable) drive->SetBlockLength(0, nullptr);
        }
        RemoveMediaIfAsked();
    }
    ReportBlockResult(status, family, kTapeWRCTestNumber, code, sense, position, 0, 0);
    FreeMessageArea();
    return true;
}
