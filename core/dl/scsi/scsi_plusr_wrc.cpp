/*
 * Proves that a DVD+R or DVD+RW drive can record, by writing one block and comparing what comes
 * back. Execute prepares the medium and repeats Cycle while it returns 0. Cycle builds the data,
 * finds an address in a way that depends on the media profile, then writes, flushes, reads and
 * compares, each step running only if the one before it passed. The status code travels back
 * through the code pointer and the sense area, and Execute reports both once at the end.
 */
#include "scsi_plusr_wrc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "block_random.h"
#include "scsi_block_kernels.h"
#include "scsi_recorder_device.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

enum : uint32_t { kInsertKnownGoodText = 2128 };

const char kBlankQuestion[] =
    "This media is blank..\n\nPress Yes if you want to REPLACE the media with newly formatted or erased.\n"
    "(Press Yes after drive has settled and LED is no longer on)\n\nPress No to FAIL the test.";
const char kReplaceQuestion[] =
    "Press Yes if you want to REPLACE the media with new or blank media.\n"
    "(Press Yes after drive has settled and LED is no longer on)\n\nPress No to FAIL the test.";

}  // namespace

TrackDVDPLUSRWRCTest::~TrackDVDPLUSRWRCTest() = default;

bool TrackDVDPLUSRWRCTest::CreateTestRecord() {
    // Formed once with the record, so each cycle writes the same stamp while the random bytes
    // behind it change.
    stamp_ = FormMediaStamp();
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kRecorderControlMask, kRecorderControlMask, {}));
    // Registration stands first in the expression, so it runs even when the parameter block
    // failed; either failure makes the result false.
    return RegisterStorageRecord(parameters_.get(), {.userLevels = kRecorderLevels}) && ok;
}

void TrackDVDPLUSRWRCTest::Step(const char* text, int32_t percent) {
    PostStatusLine(text, kEveryLevel, true);
    PostProgress(percent, kEveryLevel);
    // Every step costs two seconds, so three address attempts take at least six.
    Sleep(2000);
}

int TrackDVDPLUSRWRCTest::Cycle(int r, SENSE_AREA* sense, uint16_t* code) {
    auto* plus = dynamic_cast<DVDPLUSRDevice*>(GetStorageDevice());
    if (!plus) return 0;
    Step("Starting WRC Test", 1);
    unsigned char data[kRecorderBlock];
    blockiter::SeedRandomFromClock();
    for (unsigned char& b : data) b = static_cast<unsigned char>(blockiter::Random15());
    // The stamp replaces the start of the random data, and the minimum keeps a long stamp inside
    // the block.
    std::memcpy(data, stamp_.data(), std::min(stamp_.size(), sizeof data));
    RetryRecord retry = NewRetryRecord();
    uint32_t address = kNoWritableAddress;
    unsigned track = 0;
    char line[96];
    int result = 1;
    // Profile 0x1A is DVD+RW, which is rewritable: its last block can be written again and again,
    // so no next writable address is needed.
    if (GetMediaProfile() == 0x1A) {
        for (bool settled = false; !settled;) {
            unsigned char format = 0xCC;
            const char* question = kBlankQuestion;
            // The low two bits hold the background format state, and zero means blank. The preset
            // 0xCC has both clear, so a value the call left untouched also reads as blank.
            if (plus->GetMediaBGFormat(&format, sense) == ZVX_SCSI_DONE && (format & 3)) {
                for (int i = 0; i < 3 && !settled; ++i) {
                    MEDIA_PARAMETERS media{};
                    if (plus->ReadCapacity(&media, sense) == ZVX_SCSI_DONE) {
                        address = media.last_block;
                        track = 1;
                        settled = true;
                    }
                }
                if (settled) break;
                question = kReplaceQuestion;
            }
            // Any answer but No goes round again and examines the medium afresh. The 2 returned
            // here ends the loop in Execute, where 0 would start another cycle.
            if (PromptYesNo(question, true) == kAnswerNo) {
                *code = kCodeNoWritableAddress;
                return 2;
            }
            if (CheckTerminate()) return -1;
        }
    } else {
        for (bool settled = false; !settled;) {
            Step("Setting Write Mode Page Parms", 2);
            // Set again on every round because the operator may have changed the disc since the
            // last one.
            if (const int set = SetDataTrackParameters(plus, false, sense, code); set != 1) return set;
            for (int i = 0; i < 3 && !settled; ++i) {
                // Counts across rounds and cycles and is cleared only in Execute, so the first
                // attempt after one replaced disc shows as attempt 4.
                ++queries_;
                std::snprintf(line, sizeof line, "Getting NWA (attempt %d)", queries_);
                Step(line, 3 + i);
                unsigned char info[128] = {};
                if (plus->GetTracksNextWritableAddress(info, sizeof info, 255, sense) == ZVX_SCSI_DONE && (info[7] & 1)) {
                    address = uint32_t(info[12]) << 24 | uint32_t(info[13]) << 16 | uint32_t(info[14]) << 8 | info[15];
                    // The track number is split over two bytes, high part in byte 32: 1 there and
                    // 2 in byte 2 give 258.
                    track = info[32] * 256u + info[2];
                    std::snprintf(line, sizeof line, "Got NWA ok %u, Track=%u", address, track);
                    Step(line, 6);
                    settled = true;
                }
            }
            if (settled) break;
            if (PromptYesNo(kReplaceQuestion, true) == kAnswerNo) {
                *code = kCodeNoWritableAddress;
                return 2;
            }
            if (CheckTerminate()) return -1;
        }
    }
    std::snprintf(line, sizeof line, "Writing at LBA %u, Track=%u", address, track);
    Step(line, r + 10);
    if (plus->WriteBlocksRetry(data, kRecorderBlock, address, 1, sense, &retry) != ZVX_SCSI_DONE) {
        // A write the gate refused ends the test with -1, since a 0 would make Execute ask for
        // other media and try again.
        if (RefusedByWriteGate(*sense)) return -1;
        *code = retry.passed ? kCodeWriteRetryPassed : kCodeWriteFailed;
        result = 0;
    }
    if (result == 1) {
        std::snprintf(line, sizeof line, "Syncing at LBA %u, Blocks=%d", address, 1);
        Step(line, 50);
        // Flushing before the read makes the drive commit the block, so an error in a write it had
        // merely buffered shows up here.
        if (plus->SynchronizeCache(address, 1, sense) != ZVX_SCSI_DONE) {
            *code = kCodeSyncCache;
            result = 0;
        }
    }
    if (result == 1) {
        // A fresh record, so that retries of the write cannot influence which read code is chosen
        // below.
        retry = NewRetryRecord();
        std::snprintf(line, sizeof line, "Reading at LBA %u, Track=%u", address, track);
        Step(line, r + 80);
        unsigned char back[kRecorderBlock] = {};
        if (plus->ReadDVDBlocks(back, address, 1, sense, &retry) != ZVX_SCSI_DONE) {
            *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
            result = 0;
        } else if (ByteCompareBuffers(back, data, kRecorderBlock)) {
            PostProgress(100, kEveryLevel);
            Sleep(1000);
        } else {
            *code = kCodeCompareFailed;
            result = 0;
        }
    }
    // A stop request overrides a pass as well as a failure.
    if (CheckTerminate()) result = -1;
    return result;
}

bool TrackDVDPLUSRWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    constexpr int kCycleLimit = 10;
    SetTestNumber(kPlusRWRCNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    queries_ = 0;
    int status = PrepareMedia(15000, &code);
    if (status == 1) {
        int r = 0;
        do {
            status = Cycle(r, &sense, &code);
            // The operator is asked for known good media after the first two failures only. Later
            // cycles repeat without a prompt, up to r = 10, which makes eleven in all.
            if (status == 0 && r < 2) {
                PromptOk(TitledText(kInsertKnownGoodText).c_str());
                PostProgress(0, kEveryLevel);
                RefreshMedia(10000);
            }
            ++r;
        } while (status == 0 && r <= kCycleLimit);
        // The operator kept a medium the test cannot use.
        if (status == 2) status = 0;
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kPlusRWRCNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return base;
}
