/*
 * Checks a tape drive's data buffer by writing a one-kilobyte pattern, reading it back and
 * comparing, for a number of rounds taken from the chosen amount. CreateTestRecord builds the
 * pattern and size controls and has to run before Execute, which reads the pattern through a
 * pointer set there. Execute waits for the drive, runs the rounds until one fails and hands a
 * single result, code and sense area to ReportBlockResult.
 */
#include "scsi_tape_buffer.h"

#include <algorithm>
#include <cstring>

#include "zvx_util.h"

using namespace scsimod;

namespace {

enum : uint32_t {
    kVerifyingText = 8152,
    kAmountTitle = 8153,
    kAmountKey = 8154,
    kFirstSizeId = 8160,  // "512" ... "65536", name and title alike
};

constexpr uint32_t kBufferBytes[kBufferSizes] = {512, 1024, 2048, 8192, 16384, 32768, 65536};
constexpr int kDefaultSize = 3;  // 8192
// Index 4 (16384) is left out because Amount falls back to kNoSizeBytes, which has the same value.
constexpr int kSizeOrder[] = {6, 5, 0, 1, 2, 3};
constexpr uint32_t kNoSizeBytes = 16384;
constexpr uint32_t kBufferRound = 1024;

}  // namespace

BufferTest::BufferTest(uint32_t nameId, uint32_t keywordId, int32_t testId, TapeDevice* device)
    : MediaBaseTest(nameId, keywordId, testId, device), tape_(device) {}

BufferTest::~BufferTest() {
    // Both are null until CreateTestRecord runs, and deleting null does nothing. The size box and
    // its items free themselves.
    delete parameters_;
    delete pattern_;
}

bool BufferTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    pattern_ = new ZVXSpinButton(lib, kPatternKey);
    size_box_ = std::make_unique<ZVXComboBox>(lib, kAmountKey);
    // Each call stands before "&& ok", so one failure is remembered while the remaining controls
    // are still added and Begin still gets its End.
    bool ok = parameters_->Begin(GetTestId());
    ok = AddRetryControls(0) && ok;
    ok = AddVerifyMediaControl(0) && ok;
    ok = AddMediaTypeControls(0) && ok;
    ok = pattern_->Add(kPatternTitle, 0, 0, 255, kDefaultPattern, kDefaultPattern, 16, kEveryLevel) && ok;
    ok = size_box_->Begin(kAmountTitle, kEveryLevel) && ok;
    for (int i = 0; i < kBufferSizes; ++i) {
        sizes_[i] = std::make_unique<ZVXItemText>(lib, kFirstSizeId + i);
        const uint8_t chosen = i == kDefaultSize ? 1 : 0;
        ok = sizes_[i]->Add(static_cast<int32_t>(kFirstSizeId + i), chosen, chosen, kEveryLevel) && ok;
    }
    ok = size_box_->End() && ok;
    ok = AddRemoveMediaControl(0) && ok;
    ok = parameters_->End() && ok;
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

uint32_t BufferTest::Amount() const {
    for (int i : kSizeOrder)
        if (sizes_[i] && sizes_[i]->IsSelected() > 0) return kBufferBytes[i];
    return kNoSizeBytes;
}

bool BufferTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    SetTestNumber(kBufferTestNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    int result = 1;
    PostStatusLineId(kWaitingText, kEveryLevel, true);
    PostProgress(5, kEveryLevel);
    const bool ready = tape_->WaitUntilReady(2000, 100, &sense) == ZVX_SCSI_DONE;
    const uint16_t asc = static_cast<uint16_t>(sense.asc << 8 | sense.ascq);
    // A drive that reports no medium (0x3A00) goes on to the test, since the buffer can be
    // exercised without a tape.
    if (!ready && asc != 0x3A00 && asc != 0xAA00) {
        code = kCodeNotReady;
        result = 0;
    } else {
        // The default 8192 gives 8 rounds, and 65536 gives 64.
        const uint32_t rounds = Amount() / kBufferRound;
        unsigned char out[kBufferRound], in[kBufferRound];
        std::memset(out, static_cast<unsigned char>(std::clamp(pattern_->GetValue(), 0, 255)), sizeof out);
        PostStatusLineId(kVerifyingText, kEveryLevel, true);
        for (uint32_t i = 1; result == 1 && i <= rounds; ++i) {
            sense = SENSE_AREA{};
            if (tape_->WriteBuffer(out, kBufferRound, 2, 0, 0, &sense) != ZVX_SCSI_DONE) {
                code = kCodeBufferWrite;
                result = 0;
                break;
            }
            // Clears the last round's data; with a non-zero pattern, bytes the read leaves
            // untouched then fail the compare.
            std::memset(in, 0, sizeof in);
            if (tape_->ReadBuffer(in, kBufferRound, 2, 0, 0, &sense) != ZVX_SCSI_DONE) {
                code = kCodeBufferRead;
                result = 0;
                break;
            }
            if (!ByteCompareBuffers(in, out, kBufferRound)) {
                code = kCodeCompareFailed;
                result = 0;
                break;
            }
            ReportProgress(i, 0, rounds);
        }
    }
    // The sense area is cleared at the start of each round, so it describes the last round run.
    ReportBlockResult(result, tape_->GetErrorFamily(), kBufferTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
