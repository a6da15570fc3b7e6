/*
 * Writes a stamped random pattern to recordable media, reads the first block back and compares it,
 * in two passes per attempt. Execute prepares the medium, sets the speed if asked and runs the
 * attempts; Passes finds an address for each pass and calls WriteStep, then ReadCompareStep. Both
 * steps build their data from pattern_ and stamp_, so neither may change between a write and its
 * comparison. The steps return 1 for passed, 0 for failed with a code set, and WriteStep also -1
 * for aborted. Two flags set in the constructor adapt the sequence to particular drives.
 */
#include "scsi_track_wrc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "block_random.h"
#include "scsi_block_kernels.h"
#include "scsi_recorder_device.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint16_t kWriteBlocks = 16;

enum : uint32_t {
    kReadingText = 2023,
    kInsertWritableText = 2085,
    kSetSpeedKey = 7678,
    kSetSpeedTitle = 2878,
};

const char kWritingText[] = "Writing.........";

// A missing device or description counts as no match. The search is case-sensitive and finds the
// text anywhere in the description.
bool description_has(const StorageDevice* d, const char* what) {
    const char* text = d ? GetMsgEx(d->GetDescriptionHandle()) : nullptr;
    return text && std::strstr(text, what);
}

}  // namespace

// The cast leaves recorder_ null for a device that is not a RecorderDevice. WriteParameters then
// fails the attempt, except at a fixed address, where Execute skips that step.
TrackWRCTest::TrackWRCTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device)
    : MediaBaseTest(nameId, keywordId, testId, device), recorder_(dynamic_cast<RecorderDevice*>(device)) {
    fixed_address_ = description_has(device, "MATSHITA DVD-RAM LF-D2");
    no_cache_sync_ = description_has(device, "DVR");
}

TrackWRCTest::~TrackWRCTest() = default;

bool TrackWRCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    stamp_ = FormMediaStamp();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(lib);
    set_speed_ = std::make_unique<ZVXCheckBox>(lib, kSetSpeedKey);
    const std::vector<Param> entries = {
        Param::Retry(kRecorderControlMask),
        Param::VerifyMedia(kRecorderControlMask),
        Param::MediaTypes(kRecorderControlMask),
        Param::RemoveMedia(kRecorderControlMask),
        Param::Check(set_speed_, kSetSpeedTitle, 0, 0, kRecorderControlMask),
        Param::WriteSpeeds(kRecorderControlMask),
    };
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_.get(), {.userLevels = kRecorderLevels}) && ok;
}

RetryRecord TrackWRCTest::Record() const {
    RetryRecord r = NewRetryRecord();
    if (no_cache_sync_) r.pass_on_retry = 1;
    return r;
}

uint32_t TrackWRCTest::Address(SENSE_AREA* sense) {
    if (fixed_address_) return kFixedWriteAddress;
    return recorder_ ? recorder_->GetTracksNextWritableAddress(255, sense) : kNoWritableAddress;
}

int TrackWRCTest::WriteParameters(SENSE_AREA* sense, uint16_t* code) {
    if (!recorder_) {
        *code = kCodeModeSense;
        return 0;
    }
    return SetDataTrackParameters(recorder_, true, sense, code);
}

int TrackWRCTest::WriteStep(uint32_t address, SENSE_AREA* sense, uint16_t* code) {
    std::vector<unsigned char> data(kWriteBlocks * kRecorderBlock, pattern_);
    // The stamp goes in once, at the front of the first block, which is the block ReadCompareStep
    // reads.
    std::memcpy(data.data(), stamp_.data(), std::min(stamp_.size(), data.size()));
    RetryRecord retry = Record();
    PostStatusLine(kWritingText, kEveryLevel, true);
    if (GetStorageDevice()->WriteBlocksRetry(data.data(), static_cast<int>(data.size()), address, kWriteBlocks, sense,
                                             &retry) != ZVX_SCSI_DONE) {
        // A write the gate held back changed nothing: the run ends aborted.
        if (RefusedByWriteGate(*sense)) return -1;
        *code = retry.passed ? kCodeWriteRetryPassed : kCodeWriteFailed;
        return 0;
    }
    // The recorder cannot be null at this point: without a fixed address, a null one gives
    // kNoWritableAddress, and Passes stops on that before writing.
    if (!fixed_address_ && !no_cache_sync_ && recorder_->SynchronizeCache(address, kWriteBlocks, sense) != ZVX_SCSI_DONE) {
        *code = kCodeSyncCache;
        return 0;
    }
    return 1;
}

int TrackWRCTest::ReadCompareStep(uint32_t address, SENSE_AREA* sense, uint16_t* code) {
    RetryRecord retry = Record();
    PostStatusLineId(kReadingText, kEveryLevel, true);
    unsigned char expected[kRecorderBlock], back[kRecorderBlock];
    std::memset(expected, pattern_, sizeof expected);
    std::memcpy(expected, stamp_.data(), std::min(stamp_.size(), sizeof expected));
    std::memset(back, 0, sizeof back);
    if (GetStorageDevice()->ReadBlocksRetry(back, address, 1, 0, sense, &retry) != ZVX_SCSI_DONE) {
        *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
        return 0;
    }
    if (!ByteCompareBuffers(back, expected, kRecorderBlock)) {
        *code = kCodeCompareFailed;
        return 0;
    }
    return 1;
}

int TrackWRCTest::Passes(SENSE_AREA* sense, uint16_t* code) {
    uint32_t address = Address(sense);
    blockiter::SeedRandomFromClock();
    // The cast keeps the low 8 bits: 0x1234 gives 0x34.
    pattern_ = static_cast<uint8_t>(blockiter::Random15());
    int status = 1;
    for (int counter = 1; status == 1 && counter <= 2;) {
        // Without a writable address nothing is written.
        if (address == kNoWritableAddress) {
            *code = kCodeNoWritableAddress;
            return 0;
        }
        status = WriteStep(address, sense, code);
        if (status == 1) status = ReadCompareStep(address, sense, code);
        // A stop request overrides a failure too, so Execute neither asks for other media nor
        // starts another attempt.
        if (CheckTerminate()) status = -1;
        // The next pattern is drawn only after the comparison, which rebuilds its expected data
        // from pattern_.
        pattern_ = static_cast<uint8_t>(blockiter::Random15());
        ++counter;
        // The counter is already raised, so the two passes report 2 and then 3 on a scale from 1
        // to 3.
        ReportProgress(counter, 1, 3);
        // The write has used up the old address, so the recorder is asked again. A fixed address
        // comes back unchanged and is overwritten by the second pass.
        if (status == 1) address = Address(sense);
    }
    return status;
}

bool TrackWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    constexpr int kRetryLimit = 1;
    SetTestNumber(kTrackWRCNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    int status = PrepareMedia(15000, &code);
    // A speed that cannot be set fails the run before anything is written, and the attempts with
    // their prompt are skipped.
    if (status == 1 && !no_cache_sync_ && set_speed_->IsChecked()) {
        // Without a chosen speed the slowest listed one is asked for.
        const uint8_t speed = GetWriteSpeed() ? GetWriteSpeed() : 1;
        unsigned char buffer[512] = {};
        if (!recorder_ || recorder_->SetCDSpeed(buffer, sizeof buffer, speed, &sense) != ZVX_SCSI_DONE) {
            status = 0;
            code = kCodeNotReady;
        }
    }
    if (status == 1) {
        int attempts = 0;
        // The body runs at most twice: the first failure makes attempts 1, which is within the
        // limit of 1, and the second makes it 2. A pass or an abort ends the loop at once.
        do {
            status = fixed_address_ ? 1 : WriteParameters(&sense, &code);
            if (status == 1) status = Passes(&sense, &code);
            if (status == 0) {
                PromptOk(TitledText(kInsertWritableText).c_str());
                // Loading gets a sense area of its own, so the sense of the failed attempt is kept
                // for the report.
                SENSE_AREA load{};
                d->LoadMedia(&load);
                RefreshMedia(10000);
                ++attempts;
            }
        } while (status == 0 && attempts <= kRetryLimit);
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kTrackWRCNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return base;
}
